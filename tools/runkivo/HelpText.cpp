#include "HelpText.h"

namespace {

// One literal, so the text reads as it is printed.
constexpr char kHelpText[] = R"(Usage: runkivo [OPTION...] kivo NAME=VALUE...
       runkivo [--json] history
       runkivo [--pretty|--summary|--json] show ID
       runkivo [--pretty|--summary|--json] verify DIR [FILE]

Loads libkivo.so.1 from this program's prefix and calls it once with the NAME=VALUE
parameters; zetcmd=NAME chooses the function. The answer, as a rule the XML update log,
is printed on standard output.

Options (before "kivo"):
  --pretty    indent the XML answer
  --summary   print a table instead of the XML: the packages with their states and
              result codes, the overall status and its message
  --json      print one JSON object instead of the XML, for programs (its schema is
              share/kivo/runkivo-answer.schema.json)
  --watch     with zetcmd=update or zetcmd=resume: show a live progress line on standard
              error (percentage, the package now running, elapsed time) during the run
  --help      this text
  --version   the version of runkivo

History (root only), of every finished update, newest 100, in /var/lib/kivo/history:
  history     one line per update, newest first: entry, update id, time, status, packages;
              with --json one JSON array of the kept logs (schema
              share/kivo/runkivo-history.schema.json)
  show ID     one of them, by entry or by update id (the newest of that id), as stored or
              as --pretty, --summary or --json say

Signed bundles:
  verify DIR [FILE]  validates the bundle directory DIR (definition FILE, default
              bundle.xml) with requiresigned=true and prints the identity, version,
              signer and expiry its signed manifest names, the version of that identity
              applied before (/var/lib/kivo/applied-versions, only read), the verdict
              with the reasons of a refusal, and the status; exit status as for
              validate. --pretty, --summary and --json show the validate answer instead

A parameter the function does not read, a boolean option other than true or false, and an
unknown function are named on standard error, with the name that was probably meant.

Functions (zetcmd=NAME):
  update
      Applies a bundle: checks that it suits this operating system and server model,
      runs its packages in order and records every step in /var/log/BAUpdate.xml.
      With reboot=true and a package that needs a reboot it installs the boot-time
      script /etc/init.d/qsm_ux_bundleapp and reboots; the update then resumes at boot.
  resume
      Continues the pending update after a reboot; the boot-time script calls it.
  progress
      The log of the running update, or the kept log of a finished one (updateid).
  validate
      Checks a bundle against this machine and its package files without applying it;
      writes nothing below /var/log.
  clean
      Removes the pending update's log, its temporary files, the boot-time script and,
      with updateid, the kept log of that update. Refused while an update runs.
  capabilities
      The update options this library supports.
  list-da-functions
      The functions this library has.

Parameters of every function but clean, capabilities and list-da-functions:
  updateid=ID           names the update; its finished log is kept as /var/log/ID.xml
                        (a plain file name; clean also reads it)
  logtarget=FILE        also write the log to FILE when the function ends (clean too)
  dbglevel=N            diagnostics: 1 errors, 2 warnings, 3 information, 4 details,
                        9 trace (default: KIVO_LOGLEVEL, else none)
  dbgtarget=MASK        where diagnostics go: 1 the file ./kivo.log, 2 the console,
                        4 the OS log (default: 1 with dbglevel, else KIVO_LOGTARGET);
                        the OS log is the systemd journal where one runs, with the fields
                        KIVO_UPDATE_ID, KIVO_PACKAGE and KIVO_STATUS, else syslog

Bundle location, for update and validate; a directory or a zip archive:
  bundlepath=DIR        the bundle directory, with
    bundle=FILE           its definition file in DIR, for example bundle.xml (required)
    relocation=FILE       where packages were moved (default DIR/relocation.xml if any)
  bundlepackage=ZIP     the zipped bundle, extracted below /var/tmp, with
    installparams=TEXT    extra parameters for installer and tarball packages
    clearpackage=true     delete ZIP after the extraction
  zetusrinfo=TEXT       who asks for the update (required)
  requiresigned=true    the bundle must carry valid signatures (bundle.jcat), checked
                        against the certificates in /etc/kivo/trust.d
  allowolder=true       a signed bundle older than the version applied before may apply

Update options, for update (an option is on only when it is exactly "true"):
  reboot=true           reboot when a package needs it; the update resumes at boot
  force=true            self-contained packages are run with -f, their force switch
  notify=true           the final log goes to the notified components
  ignore=true           package files that are missing do not stop the update
  continueonfailure=true  a failed package does not stop the packages after it
  preinstallenv=true    pre-installation environment: no notifications, and MSI
                        packages are not skipped
  updateonly=true       tarball packages are run with -u (update only) instead of -x
  restart-params=TEXT   the command line the resume service is registered with
                        (default "kivo zetcmd=resume", and " updateid=ID" when given)

Exit status:
  0  success (status 0), or an answer without a status (capabilities, list-da-functions)
  1  the library gave no answer (no or unknown zetcmd, bad parameters)
  2  the command line was not understood
  3  libkivo.so could not be loaded, or the launcher failed
  4  failed: a package or the update failed, or the outcome is uncertain
  5  reboot required: the updates take effect after a reboot or power cycle
     (also when the update reboots the machine itself)
  6  refused: another update runs or is pending (status 3077)
  7  not applied: the bundle does not suit this machine, packages were skipped or not
     applied, or there is no update to resume or report (3076, 3080, 3087, 3088)

Examples:
  runkivo --watch --summary kivo zetcmd=update bundlepath=/media/usb/bundle \
      bundle=bundle.xml zetusrinfo=admin updateid=fw-2024-05 reboot=true
  runkivo --summary kivo zetcmd=progress updateid=fw-2024-05
  runkivo --pretty kivo zetcmd=validate bundlepackage=/root/bundle.zip zetusrinfo=admin

Started by the boot-time script (PROGRAM_PATH and PROGRAM_BIN naming this program, and
exactly "kivo zetcmd=resume"), runkivo returns at once and resumes in the background,
with diagnostics in the OS log.
)";

}  // namespace

const char* HelpText::text() { return kHelpText; }
