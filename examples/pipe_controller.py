# Drives a run through the named-pipe channel: starts the simulator with -c,
# asks, pauses, continues and stops it, printing each message and its reply:
#   python3 examples/pipe_controller.py build/models/simulator_a examples/Velmo4_realtime_init.sim
import os
import subprocess
import sys
import time

simulator, init_file = sys.argv[1:3]
pipe_id = 'demo%d' % os.getpid()
run = subprocess.Popen([simulator, '-f', init_file, '-c', pipe_id])
command_fifo, reply_fifo = '/tmp/orlith%s_srv_cmd' % pipe_id, '/tmp/orlith%s_srv_reply' % pipe_id
while not (os.path.exists(command_fifo) and os.path.exists(reply_fifo)):
    if run.poll() is not None:
        sys.exit('the simulator ended before it opened the channel')
    time.sleep(0.01)
commands = open(command_fifo, 'wb', buffering=0)
replies = open(reply_fifo, 'rb', buffering=0)
received = b''
for message in ['getModelName();', 'time();', 'pause();', 'continue();', 'time();', 'terminate();']:
    commands.write(message.encode() + b'\0')  # a message is a text and a NUL byte
    while b'\0' not in received:  # so is a reply; it comes at the next result row
        chunk = replies.read(4096)
        if not chunk:
            sys.exit('the simulator closed the reply pipe')
        received += chunk
    reply, _, received = received.partition(b'\0')
    print(message, '->', reply.decode())
sys.exit(run.wait())
