// A second process for the single-instance tests.
//   instance_peer hold ID       takes the lock for identity ID, prints "primary", then prints every hand-over
//                               it receives ("message: " and the entries joined by "|") until it is killed
//   instance_peer send ID ARG.. finds the lock taken and hands "peer" and the arguments to the holder;
//                               exits 0 when they were sent, 1 when not, 2 when it got the lock itself
//   instance_peer start ARG..   starts as the program does (identity from its own path) and prints
//                               "secondary", or "primary" and then every hand-over as "hold" does
#include "core/call_queue.h"
#include "desktop/app_instance_unix.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void PrintMessage(TAppInstance&, const std::vector<std::string>& Args) {
  std::string line = "message: ";
  for (size_t i = 0; i < Args.size(); ++i) line += (i ? "|" : "") + Args[i];
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "start") {
    TCallPump pump;
    SetGuiDispatcher(pump.Dispatcher());
    TAppInstance& instance = StartSingleInstance(std::vector<std::string>(argv + 2, argv + argc));
    if (!instance.IsPrimary()) {
      std::printf("secondary\n");
      FreeSingleInstance();
      return 0;
    }
    instance.OnMessage = PrintMessage;
    std::printf("primary\n");
    std::fflush(stdout);
    for (;;) pump.RunPending(1000);
  }
  if (argc < 3) return 3;
  const std::string mode = argv[1];
  TPlatformAppInstance instance(argv[2]);
  if (mode == "hold") {
    TCallPump pump;
    instance.SetDispatcher(pump.Dispatcher());
    instance.OnMessage = PrintMessage;
    if (!instance.TryAcquire()) {
      std::printf("not primary: %s\n", instance.GuardError().c_str());
      return 1;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    for (;;) pump.RunPending(1000);
  }
  if (mode == "send") {
    if (instance.TryAcquire()) return 2;
    std::vector<std::string> args{"peer"};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    return instance.SendToPrimary(args) ? 0 : 1;
  }
  return 3;
}
