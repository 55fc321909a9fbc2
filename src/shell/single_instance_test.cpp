// Needs a session bus (the C++ tests run under dbus-run-session); skipped without one.
#include "shell/single_instance.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using pos::shell::SingleInstance;

GDBusConnection* connect_session() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr) return nullptr;
    return g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

TEST(SingleInstanceNames, FromTheApplicationId) {
    EXPECT_EQ(pos::shell::single_instance_bus_name("cz.talmeno.pos"), "cz.talmeno.pos.SingleInstance");
    EXPECT_EQ(pos::shell::single_instance_object_path("cz.talmeno.pos"), "/cz/talmeno/pos/SingleInstance");
}

TEST(SingleInstanceGuard, SecondStartHandsOverToTheFirst) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
    // A name of its own, so a running register on the same bus is not disturbed.
    std::string app_id = "cz.talmeno.pos.test" + std::to_string(::getpid());

    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::string> got_args;
    std::string got_cwd;
    std::atomic<bool> first_primary{false};

    // The first instance serves its method on a thread with a main context of its own, as the
    // running window's loop would.
    std::thread first([&] {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = connect_session();
        {
            SingleInstance guard(
                bus, app_id,
                [&](std::vector<std::string> args, std::string cwd) {
                    got_args = std::move(args);
                    got_cwd = std::move(cwd);
                    ++calls;
                },
                {"talmeno-pos"}, "/");
            first_primary = guard.role() == SingleInstance::Role::Primary;
            ready = true;
            while (!stop)
                g_main_context_iteration(context, FALSE), std::this_thread::sleep_for(std::chrono::milliseconds(2));
            while (g_main_context_iteration(context, FALSE)) {
            }
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(first_primary);

    GDBusConnection* bus = connect_session();
    ASSERT_NE(bus, nullptr);
    bool second_called_back = false;
    {
        SingleInstance second(
            bus, app_id, [&](auto, auto) { second_called_back = true; }, {"talmeno-pos", "--x", "nákup"}, "/home/shop");
        EXPECT_EQ(second.role(), SingleInstance::Role::Secondary);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    stop = true;
    first.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got_args, (std::vector<std::string>{"talmeno-pos", "--x", "nákup"}));
    EXPECT_EQ(got_cwd, "/home/shop");
    EXPECT_FALSE(second_called_back);

    // Once the first has gone, the next start is the primary one.
    bus = connect_session();
    {
        SingleInstance third(bus, app_id, nullptr, {"talmeno-pos"}, "/");
        EXPECT_EQ(third.role(), SingleInstance::Role::Primary);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

}  // namespace
