// llrp-reader-sim: the simulated LLRP reader as a command, for the demo and for manual runs.

#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "llrp_reader_sim.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << llrp_sim::kUsage;
        return 0;
    }
    llrp_sim::SimConfig config;
    try {
        config = llrp_sim::ParseCommandLine(arguments);
    } catch (const std::invalid_argument& error) {
        std::cerr << "llrp-reader-sim: " << error.what() << "\n" << llrp_sim::kUsage;
        return 2;
    }

    // Blocked before the server thread starts, so that only sigwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    llrp_sim::SimServer server(config);
    try {
        server.Start();
    } catch (const std::exception& error) {
        std::cerr << "llrp-reader-sim: " << error.what() << "\n";
        return 1;
    }
    std::cout << "llrp-reader-sim listening on " << server.address() << ":" << server.port()
              << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    server.Stop();
    return 0;
}
