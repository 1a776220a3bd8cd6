/*
 * Holds the help text as one constant string, with nothing computed or filled in when it is asked
 * for. Its numbers and defaults are therefore copies of values the program sets elsewhere, and a
 * change there has to be made here by hand as well.
 */
#include "sim/SimOptions.h"

// The pointer leads to a string literal, which lives as long as the program, so callers neither
// free nor change it. Values to keep in step include the limit of 64 controllers
// (kMaxSimControllers), the 115200 and 19200 baud of the uart link (DefaultBaud() in the
// simulator) and the sim-PID location (DefaultSimLocation()). For process 4711 and --controllers 3
// the text promises the locations sim-4711-1 to sim-4711-3; a single controller without --operator
// stays at sim-4711, with no number added.
const char* SimUsage() {
    // The USAGE delimiter is needed: the port name in the text ends in a closing parenthesis
    // followed by a quote, which would end a raw string that has no delimiter. Being raw, the text
    // shows backslashes as they stand, so \r, \xHH and "ERROR\r\n" reach the reader as typed, and
    // doubling them would print two. It starts right behind the opening parenthesis, so no blank
    // line comes before "Usage", and the line break ahead of the closing one ends the output.
    // Leading spaces are printed too, so these lines cannot be indented to match the code.
    return R"USAGE(Usage: corvanel-sim [OPTION]...
A virtual stage controller on pseudo-terminals. One mode at a time shows up as a port
"Stage Controller Usb Cdc Port (COMn)" behind a stable link in the port folder:
update mode (the loader: start, data and end frames, 512 KB flash at FFF80000) or
normal mode (text commands MODE?, FV_FR:, FV_FS:<version>, RESET:).

Options:
  --mode update|normal   mode at power-on (default update; normal with --operator)
  --fw-version [K/]V     registered firmware version at power-on (default 01.032)
  --mode-reply TEXT      answer to MODE? (default LOCAL)
  --link LINK            ideal (default), uart (115200 update / 19200 normal),
                         uart:BAUD (10 bits per byte each way), usb (full speed:
                         64-byte packets, each whole at the next 1 ms frame)
  --fault [K/]RULE       inject a fault; may be repeated (see below)
  --trace FILE           write the trace (one line per frame or command) to FILE
                         instead of standard output
  --dump FILE            write the flash's write window to FILE when a write ends
                         and at exit
  --dump-dir DIR         write each unit's write window to DIR/SERIAL.bin
                         (DIR/LOCATION.bin without a serial number) when its
                         write ends (a file per unit: several controllers, the
                         operator)
  --dump-whole           dump all 512 KB instead of the window
  --registry FILE        COM-number registry to enter the ports in
                         (default: the user's own)
  --no-register          do not enter the ports in any registry
  --port-dir DIR         folder of the port links (default
                         $XDG_RUNTIME_DIR/corvanel-sim, or /tmp/corvanel-sim-UID;
                         while another simulator has it, the first free of
                         corvanel-sim-2, corvanel-sim-3 ... beside it)
  --away MS              how long the port is gone on a restart, reset or
                         hang-up (default 1000)
  --update-id VID:PID    USB vendor and product id of the update-mode port
                         (default 1209:0001)
  --normal-id VID:PID    USB vendor and product id of the normal-mode port
                         (default 1209:0002)
  --usb-serial TEXT      USB serial number of both ports (default: none)
  --usb-location LOC     where the ports hang, the same in both modes (default
                         sim-PID, a name no real USB port has)
  --restart-after S      after a write whose end frame was acknowledged, restart
                         into normal mode by itself S seconds later (decimals
                         allowed), as the Restart key would
  --controllers N        run N controllers (1 to 64) in this one process, each
                         with its own port folder (DIR/K under --port-dir), its
                         own COM numbers, location LOC-K (LOC: --usb-location,
                         default sim-PID) and serial number SERIAL-K (SERIAL:
                         --usb-serial, default SIMPID)
  --operator             play the operator at each controller: a unit arrives in
                         normal mode, is put into update mode (F1 + Restart),
                         restarts into normal mode after its write (the
                         restart after a write, 0.3 s unless given), is
                         unplugged once its version is registered (FV_FS: then
                         RESET:) and read back, and a new unit with a new serial
                         number (SERIAL-K-U, U counting the units from 1)
                         arrives at the same location. A unit asked FV_FR:
                         before it was put into update mode that already has
                         the firmware version (01.033) is left alone and
                         unplugged; a stalled unit (a stopped or cancelled
                         write, a written unit nobody registers) is unplugged
                         after the give-up time. Each unit has erased flash
                         and the --fw-version it was given.
  --enter-update-after S the operator's pause before F1 + Restart (default 0.3)
  --leave-after S        the quiet time after the registration (or the reset's
                         return) before the unit is unplugged (default 0.5)
  --arrive-after S       the pause between a unit leaving and the next arriving
                         (default 0.6)
  --give-up-after S      the quiet time after which a stalled unit is unplugged
                         (default 3)
  --quiet                print neither events nor the trace on standard output
  --help                 show this text
  --version              show the program's version and the firmware version it
                         stands for

The USB ids are the simulator's own, made up for it: no controller has them. A real
controller's are in the USB ID column of `corvanel ports`, with its LOCATION.

Restart key: press r (standard input a terminal), write a line "restart" (otherwise),
or send SIGUSR1: the port goes and the other mode's port comes, at every controller; a
line "restart K" restarts controller K alone. q, a line "quit",
SIGINT or SIGTERM end the simulator and remove its ports.

Fault rules: SELECTOR[#K]:FAULT[,FAULT]...
  Selectors  start, data, end, any (any frame); MODE?, FV_FR:, FV_FS:, RESET:, cmd
             (any command; the colon of a command may be left out). #K picks the
             K-th one received, counting from 1 and counting re-sends; without #K
             the rule applies to every one. Frames with a bad checksum are not
             counted: they are always answered 0F.
  Faults for frames:
    noreply        carry the frame out, send no reply
    badsum         reply with a wrong checksum
    refuse[*N]     answer 0F (send again), N times for the frame and its re-sends
    stop           answer F0 (write process stopped); the write must start again
    status=HH      answer with status HH instead
    ff             reply with the single byte FF
  Faults for commands:
    reply=TEXT     answer TEXT and CR LF instead (escapes \r \n \\ \, \xHH)
  Faults for both:
    noreply, ff, delay=T, split=T[@N] (first N bytes, then a gap of T, then the
    rest; N defaults to half), before=HEX, after=HEX (stray bytes around the
    reply), hangup[=T] (close the port instead of replying; back after T)
  T is milliseconds ("20", "20ms") or seconds ("2s"); HEX is byte pairs ("55AA").
  Examples: 'data#3:noreply'  'start:status=F0'  'any#5:split=20ms'
            'data#2:refuse*2'  'FV_FS:reply=01.099'  'MODE?:delay=300ms'

Several controllers: a rule or a version without K/ is every controller's; with K/ it is
controller K's alone, K being a number, a list or a range: '2/data#40:hangup=1s' (the
cable of controller 2 pulled once), '1,3/start:stop' (the loaders of 1 and 3 stop every
write), '2-4/01.033' (a --fw-version). Counters (#K, refuse*N) are the controller's and
run on across the units the operator brings to it.

Loader answers: 00 02 SS CC (SS status: 00 acknowledged, 0F send again, F0 stopped;
CC checksum). A window outside the flash, data outside the erased window, data or
an end frame without a start frame are answered F0. Unknown commands and bad
versions in normal mode are answered "ERROR\r\n".
)USAGE";
}
