# A client of server mode: starts the simulator on a free loopback port,
# opens a control and a data connection, subscribes to two variables,
# starts the run, prints three packets of data and stops the run:
#   python3 examples/server_client.py build/models/simulator_a examples/Velmo4_realtime_init.sim
import re
import socket
import struct
import subprocess
import sys

HELLO_KTL, HELLO_VRX, COMMAND, REPLY, ERROR_REPLY, OUTPUT_DATA = 1, 2, 3, 4, 5, 6
RUNNING = 2


def send(connection, kind, text=''):
    # Header: version 1, packet type, subscription id, run state, payload length.
    payload = text.encode()
    connection.sendall(struct.pack('<BBBBI', 1, kind, 0, 0, len(payload)) + payload)


def receive(connection):
    def exactly(size):
        data = b''
        while len(data) < size:
            chunk = connection.recv(size - len(data))
            if not chunk:
                sys.exit('the server closed the connection')
            data += chunk
        return data
    _, kind, _, state, length = struct.unpack('<BBBBI', exactly(8))
    return kind, state, exactly(length)


def command(text):
    send(control, COMMAND, text)
    kind, _, reply = receive(control)
    print(text, '->', reply.decode() + (' (an error)' if kind == ERROR_REPLY else ''))


simulator, init_file = sys.argv[1:3]
run = subprocess.Popen([simulator, '-f', init_file, '-v', '1', '-server'], stdout=subprocess.PIPE, text=True)
for line in run.stdout:
    listening = re.match(r'Server listening on ([0-9.]+):([0-9]+)', line)
    if listening:
        break
else:
    sys.exit('the simulator ended before it listened')
address = (listening.group(1), int(listening.group(2)))
control = socket.create_connection(address)
send(control, HELLO_KTL)
session = receive(control)[2].decode()  # the control session's id, e.g. {1}
print('control session', session)
command('getModelName()')
command('setSubscription({"Mz.y", "Omega.y"})')
data = socket.create_connection(address)
send(data, HELLO_VRX, session)  # a data connection names its control session
print('data session', receive(data)[2].decode())
command('startSimulation()')
printed = 0
while printed < 3:
    kind, state, payload = receive(data)
    if kind == OUTPUT_DATA and state == RUNNING:  # the time, then each subscribed value
        print('time %g: Mz.y = %g, Omega.y = %g' % struct.unpack('<3d', payload))
        printed += 1
command('stopSimulation()')
control.close()
data.close()
run.communicate()
sys.exit(run.returncode)
