// xinglan-cloud: serves the program's web site, the on-demand listing, the login and account
// sites and the movie site with its BT sub-site on loopback until SIGINT/SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"

int main(int argc, char** argv) {
    const auto parsed =
        xl::cloud::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.show_help) {
        std::cout << xl::cloud::UsageText();
        return 0;
    }
    if (!parsed.error.empty()) {
        std::cerr << "xinglan-cloud: " << parsed.error << "\n\n" << xl::cloud::UsageText();
        return 2;
    }
    // The stop signals are taken by sigwait below; the server threads inherit the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Every client connection is a descriptor: take all the system allows this user.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    xl::cloud::CloudService service(parsed.config);
    std::string error;
    if (!service.Start(&error)) {
        std::cerr << "xinglan-cloud: " << error << "\n";
        return 1;
    }
    std::cerr << service.LibraryLog();
    std::cout << "xinglan-cloud: program web site       " << service.WebBase() << "/\n"
              << "xinglan-cloud: cloud on-demand listing " << service.VodBase() << "/\n"
              << "xinglan-cloud: login service          " << service.LoginBase() << "/\n"
              << "xinglan-cloud: account site           " << service.AccountBase()
              << "/register.html?referfrom=I_03\n"
              << "xinglan-cloud: movie site             " << service.MovieBase() << "/\n"
              << "xinglan-cloud: BT sub-site            " << service.BtBase() << "/\n"
              << "xinglan-cloud: data folder            " << service.DataDir() << "\n"
              << "xinglan-cloud: media library          " << service.Library().Root().string()
              << " (" << service.Library().Items().size() << " items)\n";
    for (const auto& item : service.Library().Items())
        std::cout << "  " << item.MagnetLink() << "  " << item.name << "\n";
    std::cout << std::flush;

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cout << "xinglan-cloud: stopping" << std::endl;
    service.Stop();
    return 0;
}
