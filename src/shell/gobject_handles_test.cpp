#include "shell/gobject_handles.hpp"

#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

using pos::shell::adopt;
using pos::shell::ObjectPtr;
using pos::shell::retain;
using pos::shell::SignalConnection;

void count_activation(GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }

int activations(GSimpleAction* action, int& counter) {
    counter = 0;
    g_action_activate(G_ACTION(action), nullptr);
    return counter;
}

TEST(ObjectPtr, AdoptTakesOverAReferenceAndRetainAddsOne) {
    GSimpleAction* watched = nullptr;
    {
        ObjectPtr<GSimpleAction> owner = adopt(g_simple_action_new("print", nullptr));
        watched = owner.get();
        g_object_add_weak_pointer(G_OBJECT(watched), reinterpret_cast<gpointer*>(&watched));
        {
            ObjectPtr<GSimpleAction> second = retain(owner.get());
            EXPECT_EQ(second.get(), owner.get());
        }
        EXPECT_NE(watched, nullptr) << "the adopted reference is still held";
    }
    EXPECT_EQ(watched, nullptr) << "the last handle released the object";
    EXPECT_EQ(retain<GSimpleAction>(nullptr), nullptr);
}

TEST(SignalConnection, TheHandlerRunsUntilTheConnectionGoes) {
    ObjectPtr<GSimpleAction> action = adopt(g_simple_action_new("print", nullptr));
    int counter = 0;
    {
        SignalConnection connection(action.get(), "activate", G_CALLBACK(count_activation), &counter);
        EXPECT_TRUE(connection.connected());
        EXPECT_EQ(activations(action.get(), counter), 1);
    }
    EXPECT_EQ(activations(action.get(), counter), 0);

    SignalConnection early(action.get(), "activate", G_CALLBACK(count_activation), &counter);
    early.disconnect();
    early.disconnect();
    EXPECT_FALSE(early.connected());
    EXPECT_EQ(activations(action.get(), counter), 0);
}

TEST(SignalConnection, AnObjectThatWentFirstLeavesNothingToDisconnect) {
    int counter = 0;
    GSimpleAction* action = g_simple_action_new("print", nullptr);
    SignalConnection connection(action, "activate", G_CALLBACK(count_activation), &counter);
    g_object_unref(action);
    connection.disconnect();  // must not touch the finalized object
    EXPECT_FALSE(connection.connected());
}

TEST(SignalConnection, AMovedConnectionIsDisconnectedByItsNewOwner) {
    ObjectPtr<GSimpleAction> action = adopt(g_simple_action_new("print", nullptr));
    int counter = 0;
    std::vector<SignalConnection> kept;
    {
        SignalConnection first(action.get(), "activate", G_CALLBACK(count_activation), &counter);
        kept.push_back(std::move(first));
        EXPECT_FALSE(first.connected());  // a moved-from connection is empty
    }
    // Growing the vector moves the connections again.
    for (int i = 0; i < 8; ++i) kept.emplace_back(action.get(), "activate", G_CALLBACK(count_activation), &counter);
    EXPECT_EQ(activations(action.get(), counter), 9);
    kept.erase(kept.begin());
    EXPECT_EQ(activations(action.get(), counter), 8);
    SignalConnection replaced(action.get(), "activate", G_CALLBACK(count_activation), &counter);
    replaced = std::move(kept.back());
    kept.pop_back();
    EXPECT_EQ(activations(action.get(), counter), 8) << "assigning over a connection ends the old handler";
    kept.clear();
    replaced = SignalConnection();
    EXPECT_EQ(activations(action.get(), counter), 0);
}

}  // namespace
