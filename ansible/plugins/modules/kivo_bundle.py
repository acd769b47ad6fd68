#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: kivo_bundle
short_description: Validate, apply, resume or clean up a kivo update bundle
version_added: "1.0.0"
description:
  - Calls C(runkivo --json) on the managed host to validate a bundle of firmware, driver and
    software update packages, apply it, resume a pending update after a reboot, or remove what an
    update left behind.
  - The answer of the library is returned as the fact C(kivo_update) and as C(kivo).
  - C(changed) is true only when a package ran. A bundle whose update id already finished with
    success is not applied again.
options:
  state:
    description:
      - C(validated) checks that the bundle applies to this operating system and server model and
        that every package file is present; it changes nothing and fails otherwise.
      - C(applied) runs the bundle's packages, unless the update C(update_id) already finished
        with success on this host.
      - C(resumed) continues the pending update after a reboot, as the boot-time script does.
      - C(cleaned) removes the pending update's log, its temporary files, the boot-time script and,
        with C(update_id), the kept log of that update.
    type: str
    choices: [validated, applied, resumed, cleaned]
    default: applied
  bundle_path:
    description:
      - Directory of the bundle on the managed host, holding the definition file C(bundle).
      - Required with C(validated) and C(applied) unless C(bundle_zip) is given.
    type: path
  bundle:
    description: File name of the bundle definition inside C(bundle_path).
    type: str
    default: bundle.xml
  relocation:
    description: Relocation file of the bundle, when its packages were moved.
    type: path
  bundle_zip:
    description:
      - Zipped bundle on the managed host; it is extracted below C(/var/tmp) for the run.
    type: path
  clear_package:
    description: Delete C(bundle_zip) after it was extracted.
    type: bool
    default: false
  install_params:
    description: Extra parameters for installer and tarball packages.
    type: str
  require_signed:
    description:
      - The bundle must carry valid signatures (C(bundle.jcat)) from a signer the host trusts;
        without them it is refused with status 3092.
    type: bool
    default: false
  allow_older:
    description:
      - A signed bundle whose version is lower than the version of its identity that the host
        applied before may apply; without it such a bundle is refused with status 3092.
    type: bool
    default: false
  update_id:
    description:
      - Names the update. The finished update's log is kept as C(/var/log/ID.xml) and makes
        applying the same update id again report no change.
      - A plain file name.
    type: str
  user_info:
    description: Who asks for the update, recorded in the log and its notifications.
    type: str
    default: ansible
  reboot:
    description:
      - What happens when packages need a reboot.
      - C(ansible) prepares the boot-time resume but leaves the restart to the caller, for
        example M(ansible.builtin.reboot); C(reboot_required) is then true. The task's message
        for statuses 3082 and 3083 then says that the restart is left to Ansible;
        C(kivo.status) and C(kivo.status_message) stay the library's, whose text speaks of its
        own automatic restart.
      - C(library) lets the library restart the machine itself at once; the connection is lost.
      - C(never) finishes the update without a reboot and without a resume; packages that needed
        one take effect, or run, only after a restart and a new update.
    type: str
    choices: [ansible, library, never]
    default: ansible
  force:
    description: Run self-contained packages with their force switch.
    type: bool
    default: false
  ignore_missing:
    description: Package files that are missing do not stop the update.
    type: bool
    default: false
  continue_on_failure:
    description: A failed package does not stop the packages after it.
    type: bool
    default: false
  notify:
    description: Hand the final log to the notified components.
    type: bool
    default: false
  preinstall_env:
    description: Pre-installation environment, without notifications.
    type: bool
    default: false
  update_only:
    description: Run tarball packages in update-only mode.
    type: bool
    default: false
  restart_params:
    description: The command line the boot-time resume is registered with.
    type: str
  runkivo:
    description: The launcher program on the managed host, a path or a name looked up in the PATH.
    type: str
    default: runkivo
notes:
  - Check mode runs the bundle's validation for C(validated) and C(applied) and changes nothing.
  - Only one update runs on a host at a time; a call while another runs fails with status 3077.
requirements:
  - runkivo and libkivo.so on the managed host, run as root.
author:
  - kivo maintainers
'''

EXAMPLES = r'''
- name: Check the bundle
  kivo.fleet.kivo_bundle:
    state: validated
    bundle_path: /var/tmp/kivo/fw-2024-05

- name: Apply it, leaving a needed reboot to Ansible
  kivo.fleet.kivo_bundle:
    state: applied
    bundle_path: /var/tmp/kivo/fw-2024-05
    update_id: fw-2024-05
  register: kivo_apply

- name: Restart when a package asks for it; the update resumes at boot
  ansible.builtin.reboot:
  when: kivo_apply.reboot_required

- name: Remove the kept log of an update
  kivo.fleet.kivo_bundle:
    state: cleaned
    update_id: fw-2024-05
'''

RETURN = r'''
kivo:
  description:
    - The library's answer as C(runkivo --json) prints it; the JSON Schema is installed as
      C(share/kivo/runkivo-answer.schema.json).
  returned: always
  type: dict
  sample:
    answer: BundleLog
    update_id: fw-2024-05
    status: 0
    status_message: ""
    severity: 2
    outcome: success
    exit_code: 0
    progress_percent: 100
    reboot_count: 0
    reboot_pending: false
    os_supported: true
    system_supported: true
    packages:
      - release_id: BIOS1
        kind: XUP
        file: /var/tmp/kivo/fw-2024-05/BIOS.BIN
        state: complete
        result_code: 0
        result: success
        severity: 2
        exit_code: null
        log: "BIOS updated"
status:
  description: The overall status code of the update (0 success).
  returned: always
  type: int
  sample: 3072
reboot_required:
  description: True when the machine must restart for the updates to take effect or the update to go on.
  returned: always
  type: bool
  sample: false
ansible_facts:
  description: Facts set by the module.
  returned: always
  type: complex
  contains:
    kivo_update:
      description: The same as C(kivo).
      type: dict
'''

import json
import os

from ansible.module_utils.basic import AnsibleModule

# Files of the library that tell, without calling it, whether there is something to resume or clean.
RUNNING_LOG = '/var/log/BAUpdate.xml'
BOOT_SCRIPT = '/etc/init.d/qsm_ux_bundleapp'
LOG_DIR = '/var/log'

# Outcomes that fail the task; "not applied" (the bundle does not suit the host, packages were
# skipped, nothing to resume) does not, except for validated.
FAILED_OUTCOMES = ('failed', 'refused, update in progress')

FLAGS = (
    ('force', 'force'),
    ('ignore_missing', 'ignore'),
    ('continue_on_failure', 'continueonfailure'),
    ('notify', 'notify'),
    ('preinstall_env', 'preinstallenv'),
    ('update_only', 'updateonly'),
)


def bundle_parameters(params):
    if params['bundle_zip']:
        result = ['bundlepackage=' + params['bundle_zip'],
                  'clearpackage=' + ('true' if params['clear_package'] else 'false')]
    else:
        result = ['bundlepath=' + params['bundle_path'], 'bundle=' + params['bundle']]
        if params['relocation']:
            result.append('relocation=' + params['relocation'])
    if params['install_params']:
        result.append('installparams=' + params['install_params'])
    if params['require_signed']:
        result.append('requiresigned=true')
    if params['allow_older']:
        result.append('allowolder=true')
    result.append('zetusrinfo=' + params['user_info'])
    return result


def update_parameters(params):
    result = ['reboot=' + ('false' if params['reboot'] == 'never' else 'true')]
    for option, name in FLAGS:
        result.append('%s=%s' % (name, 'true' if params[option] else 'false'))
    if params['restart_params']:
        result.append('restart-params=' + params['restart_params'])
    return result


def reboot_environment(params):
    # With "ansible" the library prepares the resume and leaves the restart to the caller.
    return {'KIVO_SKIP_REBOOT': '1'} if params['reboot'] == 'ansible' else {}


def packages_ran(answer):
    return any(package['state'] in ('complete', 'in-progress') for package in answer.get('packages', []))


# With reboot=true the library stores these statuses, whose messages say that it restarts the
# machine itself; under KIVO_SKIP_REBOOT it did not, and the restart is the caller's.
LIBRARY_RESTART_STATUSES = {
    3082: 'All update packages executed successfully. The restart the updates need is left to Ansible; '
          'the library did not restart the host.',
    3083: 'Not all update packages executed. The restart after which the update resumes is left to '
          'Ansible; the library did not restart the host.',
}


def describe(answer, restart_is_ansibles=False):
    text = 'status %s (%s)' % (answer.get('status'), answer.get('outcome'))
    if restart_is_ansibles and answer.get('status') in LIBRARY_RESTART_STATUSES:
        text += ': ' + LIBRARY_RESTART_STATUSES[answer['status']]
    elif answer.get('status_message'):
        text += ': ' + answer['status_message']
    failed = ['%s %s' % (p['release_id'] or os.path.basename(p['file']), p['result'] or p['state'])
              for p in answer.get('packages', []) if p.get('severity') in (4, 5) or p['state'] == 'missing']
    if failed:
        text += ' Packages: ' + '; '.join(failed) + '.'
    return text


class Launcher(object):
    def __init__(self, module):
        self.module = module
        program = module.params['runkivo']
        if '/' not in program:
            program = module.get_bin_path(program, required=True,
                                          opt_dirs=['/usr/sbin', '/usr/bin', '/usr/local/bin', '/opt/kivo/bin'])
        self.program = program

    def call(self, function, parameters, environ_update=None):
        argv = [self.program, '--json', 'kivo', 'zetcmd=' + function] + parameters
        rc, out, err = self.module.run_command(argv, environ_update=environ_update or {})
        try:
            answer = json.loads(out)
        except ValueError:
            self.module.fail_json(msg='runkivo gave no JSON answer to %s (exit code %d): %s' % (
                function, rc, (err or out).strip()), rc=rc, stdout=out, stderr=err)
        return answer


def main():
    module = AnsibleModule(
        argument_spec=dict(
            state=dict(type='str', default='applied', choices=['validated', 'applied', 'resumed', 'cleaned']),
            bundle_path=dict(type='path'),
            bundle=dict(type='str', default='bundle.xml'),
            relocation=dict(type='path'),
            bundle_zip=dict(type='path'),
            clear_package=dict(type='bool', default=False),
            install_params=dict(type='str'),
            require_signed=dict(type='bool', default=False),
            allow_older=dict(type='bool', default=False),
            update_id=dict(type='str'),
            user_info=dict(type='str', default='ansible'),
            reboot=dict(type='str', default='ansible', choices=['ansible', 'library', 'never']),
            force=dict(type='bool', default=False),
            ignore_missing=dict(type='bool', default=False),
            continue_on_failure=dict(type='bool', default=False),
            notify=dict(type='bool', default=False),
            preinstall_env=dict(type='bool', default=False),
            update_only=dict(type='bool', default=False),
            restart_params=dict(type='str'),
            runkivo=dict(type='str', default='runkivo'),
        ),
        mutually_exclusive=[('bundle_path', 'bundle_zip')],
        required_if=[
            ('state', 'validated', ('bundle_path', 'bundle_zip'), True),
            ('state', 'applied', ('bundle_path', 'bundle_zip'), True),
        ],
        supports_check_mode=True,
    )
    params = module.params
    state = params['state']
    update_id = params['update_id']
    if update_id is not None and (not update_id or '/' in update_id or update_id in ('.', '..')):
        module.fail_json(msg='update_id must be a plain file name: %r' % update_id)
    id_parameters = ['updateid=' + update_id] if update_id else []
    kept_log = os.path.join(LOG_DIR, update_id + '.xml') if update_id else None
    launcher = Launcher(module)

    def finish(answer, changed, failed_outcomes=FAILED_OUTCOMES, what=state):
        # No "rc": Ansible takes a non-zero one for a failure, and runkivo's exit code says more
        # than that (5 reboot required, 7 not applied); it is kivo.exit_code.
        result = dict(changed=changed, kivo=answer, status=answer.get('status'),
                      reboot_required=bool(answer.get('reboot_pending')),
                      ansible_facts=dict(kivo_update=answer))
        # The answer stays the library's own; only the message says whose the restart is.
        text = 'kivo %s: %s' % (what, describe(answer, restart_is_ansibles=bool(reboot_environment(params))))
        if answer.get('outcome') in failed_outcomes:
            module.fail_json(msg=text, **result)
        if answer.get('outcome') == 'not applied':
            module.warn(text)
        module.exit_json(msg=text, **result)

    if state == 'validated':
        answer = launcher.call('validate', bundle_parameters(params) + id_parameters)
        finish(answer, False, failed_outcomes=FAILED_OUTCOMES + ('not applied',))

    if state == 'applied':
        # The kept log of an update that ended well: nothing to do again. Only the kept log counts:
        # while an update with this id still runs, its running log has the id and status 0 too.
        if kept_log and os.path.exists(kept_log):
            answer = launcher.call('progress', id_parameters)
            if answer.get('update_id') == update_id and answer.get('status') == 0:
                finish(answer, False, what='update already applied')
        if module.check_mode:
            # Fails and warns where the update would: a bundle that does not suit the host is no failure.
            answer = launcher.call('validate', bundle_parameters(params) + id_parameters)
            finish(answer, answer.get('status') == 0, what='validated in check mode')
        answer = launcher.call('update', bundle_parameters(params) + id_parameters + update_parameters(params),
                               environ_update=reboot_environment(params))
        finish(answer, packages_ran(answer))

    if state == 'resumed':
        if module.check_mode:
            pending = os.path.exists(RUNNING_LOG)
            module.exit_json(changed=pending, msg='an update is pending' if pending else 'no update to resume',
                             reboot_required=False, kivo={}, status=None)
        answer = launcher.call('resume', id_parameters, environ_update=reboot_environment(params))
        finish(answer, answer.get('status') not in (3077, 3080) and packages_ran(answer))

    # cleaned
    leftovers = [path for path in (RUNNING_LOG, BOOT_SCRIPT) if os.path.exists(path)]
    if kept_log and os.path.exists(kept_log):
        leftovers.append(kept_log)
    if module.check_mode:
        module.exit_json(changed=bool(leftovers), msg='would remove: %s' % ', '.join(leftovers),
                         reboot_required=False, kivo={}, status=None)
    answer = launcher.call('clean', id_parameters)
    finish(answer, bool(leftovers) and answer.get('status') == 0)


if __name__ == '__main__':
    main()
