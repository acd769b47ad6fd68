# -*- coding: utf-8 -*-
# The report of a rollout: one row per server of the play, in Markdown for the terminal and as one
# self-contained HTML page (no external assets), from the records the rollout role keeps per host.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import html
import os

# Outcomes of the library's answer (runkivo --json "outcome") and of the rollout itself, in the
# order the report counts them.
OUTCOMES = ('success', 'reboot required', 'failed', 'refused, update in progress', 'not applied',
            'unreachable', 'not started', 'unknown')

# Page colours by outcome: background of the row, and of the outcome's cell.
COLOURS = {
    'success': ('#e8f5e9', '#2e7d32'),
    'reboot required': ('#fff8e1', '#f9a825'),
    'failed': ('#ffebee', '#c62828'),
    'refused, update in progress': ('#ffebee', '#c62828'),
    'not applied': ('#fffde7', '#9e9d24'),
    'unreachable': ('#f3e5f5', '#6a1b9a'),
    'not started': ('#f5f5f5', '#757575'),
    'unknown': ('#f5f5f5', '#424242'),
}


# What an outcome means where the library's status has no message of its own.
MEANINGS = {
    'success': 'The update finished with success.',
    'not started': 'The rollout stopped before this server\'s wave, or it was not in this run.',
}


def _package_text(package):
    name = package.get('release_id') or os.path.basename(package.get('file') or '') or '?'
    result = package.get('result') or package.get('state') or '?'
    code = package.get('result_code')
    return '%s: %s%s' % (name, result, '' if code is None else ' (%s)' % code)


def _row(host, record, waves, report_dir):
    """One server's row: plain values, None where there is nothing to say."""
    row = dict(server=host, wave=None, outcome='not started', status=None, meaning=MEANINGS['not started'], packages=[],
               reboots=None, duration=None, log=None)
    if not record:
        return row
    row['wave'] = waves.get(record.get('wave_key'))
    if record.get('ended') is None:
        # The host started and never got to the end of the role: it was lost on the way.
        row['outcome'] = 'unreachable'
        row['meaning'] = 'The controller lost the connection to the server.'
        return row
    answer = record.get('kivo') or {}
    failure = record.get('failure') or ''
    outcome = answer.get('outcome') or ('failed' if failure else 'unknown')
    # A server the role failed (a resume that never came, a copy that failed) is failed, whatever
    # the last answer said.
    if failure and outcome not in ('failed', 'refused, update in progress'):
        outcome = 'failed'
    row['outcome'] = outcome if outcome in COLOURS else 'unknown'
    row['status'] = answer.get('status')
    message = answer.get('status_message') or ''
    meaning = message or MEANINGS.get(row['outcome'], '')
    # The module's failure repeats the status message; the role's own (a resume that never came,
    # a copy that failed) says more.
    if failure and (not message or message not in failure):
        meaning = failure if not message else message + ' ' + failure
    row['meaning'] = meaning.strip()
    row['packages'] = [_package_text(p) for p in answer.get('packages') or []]
    row['reboots'] = answer.get('reboot_count')
    try:
        row['duration'] = max(0, int(round(float(record['ended']) - float(record['started']))))
    except (KeyError, TypeError, ValueError):
        row['duration'] = None
    if record.get('log'):
        row['log'] = os.path.relpath(record['log'], report_dir) if report_dir else record['log']
    return row


def _rows(hosts, records, report_dir):
    """hosts: the play's servers in order; records: the role's record per server, or None."""
    records = list(records)
    keys = sorted(set(r['wave_key'] for r in records if r and r.get('wave_key') is not None),
                  key=lambda k: int(k))
    waves = dict((key, number) for number, key in enumerate(keys, 1))
    return [_row(host, record, waves, report_dir) for host, record in zip(hosts, records)]


def _text(value):
    return '' if value is None else '%s' % value


def _counts(rows):
    counts = dict((outcome, 0) for outcome in OUTCOMES)
    for row in rows:
        counts[row['outcome']] += 1
    return ', '.join('%d %s' % (n, outcome) for outcome, n in counts.items() if n)


def _md_cell(value):
    return _text(value).replace('|', '\\|').replace('\n', ' ')


def fleet_markdown(hosts, records, update_id, report_dir=''):
    """The report as a Markdown table."""
    rows = _rows(hosts, records, report_dir)
    lines = ['# kivo update %s' % update_id, '', '%d servers: %s.' % (len(rows), _counts(rows)), '',
             '| Server | Wave | Outcome | Status | Meaning | Packages | Reboots | Duration (s) | Log |',
             '| --- | ---: | --- | ---: | --- | --- | ---: | ---: | --- |']
    for row in rows:
        log = '[%s](%s)' % (_md_cell(row['log']), _md_cell(row['log'])) if row['log'] else ''
        lines.append('| ' + ' | '.join(_md_cell(v) for v in (
            row['server'], row['wave'], row['outcome'], row['status'], row['meaning'],
            '; '.join(row['packages']), row['reboots'], row['duration'])) + ' | ' + log + ' |')
    return '\n'.join(lines) + '\n'


# Sorting by a click on a header, numbers as numbers and empty cells last; "#sort=COLUMN" or
# "#sort=-COLUMN" in the address sorts when the page opens.
_SCRIPT = '''
(function () {
  var table = document.getElementById('fleet');
  var body = table.tBodies[0];
  var headers = table.tHead.rows[0].cells;
  function key(row, column) { return row.cells[column].getAttribute('data-sort'); }
  function sortBy(column, descending) {
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a, column), y = key(b, column);
      if (x === '' || y === '') { return x === y ? 0 : (x === '' ? 1 : -1); }
      var nx = Number(x), ny = Number(y);
      var order = (!isNaN(nx) && !isNaN(ny)) ? nx - ny : x.localeCompare(y);
      return descending ? -order : order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
    for (var i = 0; i < headers.length; i++) {
      headers[i].setAttribute('aria-sort', i === column ? (descending ? 'descending' : 'ascending') : 'none');
    }
  }
  Array.prototype.forEach.call(headers, function (header, column) {
    header.addEventListener('click', function () {
      sortBy(column, header.getAttribute('aria-sort') === 'ascending');
    });
  });
  var wanted = /^#sort=(-?)(\\w+)$/.exec(window.location.hash);
  if (wanted) {
    for (var i = 0; i < headers.length; i++) {
      if (headers[i].getAttribute('data-column') === wanted[2]) { sortBy(i, wanted[1] === '-'); }
    }
  }
})();
'''

_COLUMNS = (('server', 'Server'), ('wave', 'Wave'), ('outcome', 'Outcome'), ('status', 'Status'),
            ('meaning', 'Meaning'), ('packages', 'Packages'), ('reboots', 'Reboots'),
            ('duration', 'Duration (s)'), ('log', 'Log'))


def fleet_html(hosts, records, update_id, report_dir=''):
    """The report as one HTML page with its style and script inline."""
    rows = _rows(hosts, records, report_dir)
    e = html.escape
    style = ['body { font-family: sans-serif; margin: 1.5em; }',
             'table { border-collapse: collapse; }',
             'th, td { border: 1px solid #ccc; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }',
             'th { background: #eee; cursor: pointer; user-select: none; }',
             'th[aria-sort=ascending]::after { content: " \\25B2"; }',
             'th[aria-sort=descending]::after { content: " \\25BC"; }',
             'td.number { text-align: right; }', 'ul { margin: 0; padding-left: 1.2em; }']
    for outcome, (row_colour, cell_colour) in COLOURS.items():
        name = outcome.replace(',', '').replace(' ', '-')
        style.append('tr.%s { background: %s; } tr.%s td.outcome { color: #fff; background: %s; }'
                     % (name, row_colour, name, cell_colour))
    out = ['<!DOCTYPE html>', '<html lang="en">', '<head>', '<meta charset="utf-8">',
           '<title>kivo update %s</title>' % e(update_id), '<style>', '\n'.join(style), '</style>',
           '</head>', '<body>', '<h1>kivo update %s</h1>' % e(update_id),
           '<p id="summary">%d servers: %s.</p>' % (len(rows), e(_counts(rows))),
           '<table id="fleet">', '<thead><tr>']
    out.extend('<th data-column="%s" aria-sort="none">%s</th>' % (column, e(title)) for column, title in _COLUMNS)
    out.append('</tr></thead>')
    out.append('<tbody>')
    for row in rows:
        cells = []
        for column, _ in _COLUMNS:
            value = row[column]
            if column == 'packages':
                shown = '<ul>%s</ul>' % ''.join('<li>%s</li>' % e(p) for p in value) if value else ''
                sort = '; '.join(value)
            elif column == 'log':
                shown = '<a href="%s">%s</a>' % (e(value), e(value)) if value else ''
                sort = _text(value)
            else:
                shown = e(_text(value))
                sort = _text(value)
            classes = column + (' number' if column in ('wave', 'status', 'reboots', 'duration') else '')
            cells.append('<td class="%s" data-sort="%s">%s</td>' % (classes, e(sort), shown))
        out.append('<tr class="%s" data-server="%s">%s</tr>' % (
            row['outcome'].replace(',', '').replace(' ', '-'), e(row['server']), ''.join(cells)))
    out.extend(['</tbody>', '</table>', '<script>', _SCRIPT.strip(), '</script>', '</body>', '</html>'])
    return '\n'.join(out) + '\n'


def fleet_records(hosts, hostvars, name='kivo_rollout_record'):
    """The variable name of each host in hosts, None where it is not set."""
    records = []
    for host in hosts:
        variables = hostvars[host] if host in hostvars else {}
        records.append(variables[name] if name in variables else None)
    return records


class FilterModule(object):
    def filters(self):
        return {'fleet_records': fleet_records, 'fleet_markdown': fleet_markdown, 'fleet_html': fleet_html}
