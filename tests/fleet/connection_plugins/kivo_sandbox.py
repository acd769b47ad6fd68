# Connection to a test host that is a private mount namespace made by tests/sandbox/run (with a PID
# namespace of its own): every command, file copy and fetch runs inside the namespaces of the host's
# holder process, entered with nsenter, so that the host's /var/log, /var/lock, /var/tmp,
# /etc/init.d, boot identifier, stubs and processes are its own and the machine's real ones are
# never touched. With KIVO_SANDBOX_RECORD_DIR set on the controller, every command, copy and fetch
# is noted in that directory's file named after the host, so that a test can tell which hosts a
# run reached.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
    name: kivo_sandbox
    short_description: run on a test host that is a sandbox namespace
    description:
        - Enters the mount and PID namespaces of the host's holder process for every operation.
        - Refuses a holder whose namespace is the controller's own or that tests/sandbox/run did
          not make.
    author: kivo maintainers
    extends_documentation_fragment:
        - connection_pipelining
    options:
      sandbox_pid:
        description: Process id of the host's holder process inside the sandbox.
        required: true
        vars:
          - name: kivo_sandbox_pid
'''

import os
import subprocess

from ansible.errors import AnsibleConnectionFailure, AnsibleError
from ansible.module_utils._text import to_bytes
from ansible.plugins.connection import ConnectionBase


class Connection(ConnectionBase):
    transport = 'kivo_sandbox'
    has_pipelining = True

    def _connect(self):
        if self._connected:
            return self
        pid = str(self.get_option('sandbox_pid'))
        try:
            own = os.readlink('/proc/self/ns/mnt')
            theirs = os.readlink('/proc/%s/ns/mnt' % pid)
            with open('/proc/%s/environ' % pid, 'rb') as environ:
                marked = b'KIVO_SANDBOX=1' in environ.read().split(b'\0')
        except OSError as e:
            raise AnsibleConnectionFailure('sandbox holder %s is gone: %s' % (pid, e))
        if own == theirs or not marked:
            raise AnsibleConnectionFailure('process %s is not a sandbox holder; refusing to run there' % pid)
        self._nsenter = ['nsenter', '--target', pid, '--mount', '--pid', '--']
        self._connected = True
        return self

    def _record(self, what):
        directory = os.environ.get('KIVO_SANDBOX_RECORD_DIR')
        if directory:
            with open(os.path.join(directory, self._play_context.remote_addr), 'a') as record:
                record.write(what + '\n')

    def _run(self, argv, stdin=None, stdout=subprocess.PIPE):
        self._record(' '.join(argv[len(self._nsenter):]))
        # A host restarting by itself (tests/fleet/library-reboot) cannot be reached meanwhile.
        if os.path.exists('/proc/%s/root/var/tmp/fleet-down' % self._nsenter[2]):
            raise AnsibleConnectionFailure('the sandbox host is restarting')
        return subprocess.Popen(self._nsenter + argv, cwd='/', stdin=stdin, stdout=stdout,
                                stderr=subprocess.PIPE)

    def exec_command(self, cmd, in_data=None, sudoable=True):
        super(Connection, self).exec_command(cmd, in_data=in_data, sudoable=sudoable)
        process = self._run(['/bin/sh', '-c', cmd], stdin=subprocess.PIPE)
        stdout, stderr = process.communicate(in_data)
        return process.returncode, stdout, stderr

    def put_file(self, in_path, out_path):
        super(Connection, self).put_file(in_path, out_path)
        with open(to_bytes(in_path), 'rb') as source:
            process = self._run(['/bin/sh', '-c', 'cat > "$1"', 'put', out_path], stdin=source)
            _, stderr = process.communicate()
        if process.returncode != 0:
            raise AnsibleError('could not write %s on the sandbox host: %s' % (out_path, stderr))

    def fetch_file(self, in_path, out_path):
        super(Connection, self).fetch_file(in_path, out_path)
        with open(to_bytes(out_path), 'wb') as target:
            process = self._run(['cat', '--', in_path], stdout=target)
            _, stderr = process.communicate()
        if process.returncode != 0:
            raise AnsibleError('could not read %s on the sandbox host: %s' % (in_path, stderr))

    def close(self):
        self._connected = False
