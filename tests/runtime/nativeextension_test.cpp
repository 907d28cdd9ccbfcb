/*
 * Tests the bridge through which an app calls named native functions and hears back by status
 * events. The registry links an extension id to a factory; creating a context asks that factory
 * for a native half, and call() runs the function of the given name in it. Reports from the half
 * wait for a later loop step, so tests use advance(0) to deliver them without moving time.
 */
#include "runtime/NativeExtension.h"

#include <gtest/gtest.h>

#include "runtime/Loop.h"
#include "runtime/Singletons.h"

using rt::ExtensionContext;
using rt::ExtensionError;
using rt::NativeHalf;
using rt::NativeRegistry;
using rt::Value;

namespace {

// A small simulated half: "Add" sums its arguments, "Register" answers later by status
// event, "Fail" throws, "DisposeSelf" disposes of its own context.
class AdderHalf : public NativeHalf {
public:
    // Takes the address of the fixture's pointer, not a context, because the half is built before
    // its context exists. DisposeSelf reads the pointer when called, so the test must have stored
    // the context there by then.
    explicit AdderHalf(std::shared_ptr<ExtensionContext>* self) {
        define("Add", [](const std::vector<Value>& args) {
            std::int64_t sum = 0;
            for (const auto& a : args) sum += a.asInt();
            return Value(sum);
        });
        define("Register", [this](const std::vector<Value>& args) {
            dispatchStatus(args.at(0).asText(), "REGISTER_COMPLETE");
            dispatchStatus("second", "OTHER");
            return Value();
        });
        define("Fail", [](const std::vector<Value>&) -> Value { throw std::runtime_error("device busy"); });
        define("DisposeSelf", [self](const std::vector<Value>&) {
            (*self)->dispose();
            return Value(true);
        });
    }
    void onDispose() override { ++disposals; }
    int disposals = 0;
};

class NativeExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Singletons::resetAll();
        NativeRegistry::clear();
        // Returning null is how a factory refuses a context type. The copy in last_ lets a test
        // reach the half and read its count after the context has let go of it.
        NativeRegistry::add("adder", [this](const std::string& type) -> std::shared_ptr<NativeHalf> {
            if (type == "refused") return nullptr;
            last_ = std::make_shared<AdderHalf>(&ctx_);
            return last_;
        });
    }
    void TearDown() override {
        ctx_.reset();
        NativeRegistry::clear();
    }

    std::shared_ptr<ExtensionContext> ctx_;
    std::shared_ptr<AdderHalf> last_;
};

struct Status {
    std::string code, level;
    // Lets whole vectors be compared, which checks number, order and content of the events
    // together.
    bool operator==(const Status& o) const { return code == o.code && level == o.level; }
};

// The listener keeps a reference to seen, so the vector must outlive any delivery of events.
void listen(ExtensionContext& ctx, std::vector<Status>& seen) {
    ctx.addEventListener(rt::ev::STATUS, [&seen](rt::Event& e) {
        auto* s = e.as<rt::StatusEvent>();
        seen.push_back({s->code, s->level});
    });
}

}  // namespace

TEST_F(NativeExtensionTest, ContextOpensOnlyForRegisteredAcceptedIds) {
    // An unknown id and a refusal by the factory both give null, not an exception.
    EXPECT_EQ(ExtensionContext::createExtensionContext("missing", ""), nullptr);
    EXPECT_EQ(ExtensionContext::createExtensionContext("adder", "refused"), nullptr);
    ctx_ = ExtensionContext::createExtensionContext("adder", "main");
    ASSERT_NE(ctx_, nullptr);
    EXPECT_EQ(ctx_->extensionId(), "adder");
    EXPECT_EQ(ctx_->contextType(), "main");
    EXPECT_EQ(ctx_->call("Add", {2, 3, 37}), Value(42));
}

TEST_F(NativeExtensionTest, FailedCallsThrowNamingTheFunction) {
    ctx_ = ExtensionContext::createExtensionContext("adder", "");
    struct Case {
        const char* fn;
        const char* message;
    } cases[] = {
        {"Missing", "adder.Missing: no such native function"},
        {"Fail", "adder.Fail: device busy"},
    };
    // Messages follow the form id.function: reason. The runtime_error thrown inside Fail reaches
    // the caller as an ExtensionError that keeps its text.
    for (const auto& c : cases) {
        try {
            ctx_->call(c.fn);
            ADD_FAILURE() << c.fn << " did not throw";
        } catch (const ExtensionError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    ctx_->dispose();
    EXPECT_EQ(last_->disposals, 1);
    // Add exists and its argument is fine; the call fails because the context is disposed.
    EXPECT_THROW(ctx_->call("Add", {1}), ExtensionError);
    ctx_->dispose();
    EXPECT_EQ(last_->disposals, 1) << "disposing twice releases once";
}

TEST_F(NativeExtensionTest, StatusEventsArriveOnTheNextStepInOrder) {
    ctx_ = ExtensionContext::createExtensionContext("adder", "");
    std::vector<Status> seen;
    listen(*ctx_, seen);
    ctx_->call("Register", {"token-1"});
    EXPECT_TRUE(seen.empty()) << "never during the call";
    rt::Loop::instance().advance(0);
    EXPECT_EQ(seen, (std::vector<Status>{{"token-1", "REGISTER_COMPLETE"}, {"second", "OTHER"}}));

    // A report made from a status handler waits for the step after.
    seen.clear();
    // Runs while reports are being delivered, so its own report goes into the following step: the
    // first advance brings the two from Register, the second brings the echo. The echo has another
    // code, so the handler does not answer itself.
    ctx_->addEventListener(rt::ev::STATUS, [this](rt::Event& e) {
        if (e.as<rt::StatusEvent>()->code == "token-2") last_->dispatchStatus("echo", "ECHO");
    });
    ctx_->call("Register", {"token-2"});
    rt::Loop::instance().advance(0);
    EXPECT_EQ(seen.size(), 2u);
    rt::Loop::instance().advance(0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back(), (Status{"echo", "ECHO"}));
}

TEST_F(NativeExtensionTest, ReportsAfterDisposeOrDestructionAreDropped) {
    ctx_ = ExtensionContext::createExtensionContext("adder", "");
    std::vector<Status> seen;
    listen(*ctx_, seen);
    ctx_->call("Register", {"x"});
    // Both reports are already queued here, and disposing drops them before the loop can deliver
    // them.
    ctx_->dispose();
    rt::Loop::instance().advance(0);
    EXPECT_TRUE(seen.empty());

    ctx_ = ExtensionContext::createExtensionContext("adder", "");
    ctx_->call("Register", {"y"});
    // Keeps the half alive on its own, so that it can still send a report once its context is
    // gone.
    auto half = last_;
    ctx_.reset();  // destroyed with reports pending
    half->dispatchStatus("late", "LATE");
    rt::Loop::instance().advance(0);
    // Destroying a context without calling dispose() also releases its half, once.
    EXPECT_EQ(half->disposals, 1);
}

TEST_F(NativeExtensionTest, FunctionMayDisposeOfItsOwnContext) {
    ctx_ = ExtensionContext::createExtensionContext("adder", "");
    // The result still arrives although the context was disposed of halfway through the call.
    EXPECT_EQ(ctx_->call("DisposeSelf"), Value(true));
    EXPECT_TRUE(ctx_->disposed());
    EXPECT_THROW(ctx_->call("Add"), ExtensionError);
}
