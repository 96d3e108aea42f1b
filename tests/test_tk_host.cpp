// The Tcl/Tk wrapper without a display: an interpreter without Tk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tk/host.h"

namespace {

// Runs a block with DISPLAY unset and puts it back afterwards.
class NoDisplayScope {
public:
    NoDisplayScope() {
        const char* display = std::getenv("DISPLAY");
        // The value is copied before unsetenv, because the pointer from getenv belongs to the
        // environment and need not survive a change to it.
        if (display) saved_ = display;
        had_ = display != nullptr;
        unsetenv("DISPLAY");
    }
    ~NoDisplayScope() {
        // A DISPLAY that was unset before stays unset; one that was set to an empty string comes
        // back empty, which is why had_ is kept apart from saved_.
        if (had_) setenv("DISPLAY", saved_.c_str(), 1);
    }

private:
    bool had_ = false;
    std::string saved_;
};

}  // namespace

TEST(TkHost, WordsReachTclUnquoted) {
    tk::Host host(false);
    EXPECT_FALSE(host.has_tk());
    // Braces, a bracketed command, a dollar name, quotes and a backslash would each be substituted
    // or regrouped if the words were joined into a script and parsed again.
    const std::string text = "a {b [exit] $x \"日本語\" \\ }";
    host.eval({"set", "::word", text});
    EXPECT_EQ(host.eval({"set", "::word"}), text);
    // Three characters, not the nine bytes they take in UTF-8.
    EXPECT_EQ(host.eval({"string", "length", "日本語"}), "3");
    EXPECT_EQ(host.eval({"string", "toupper", "日本ä"}), "日本Ä");
}

TEST(TkHost, TclErrorsBecomeExceptions) {
    tk::Host host(false);
    try {
        host.eval({"no_such_command", "x"});
        FAIL() << "an unknown command must fail";
    } catch (const tk::TclError& e) {
        EXPECT_NE(std::string(e.what()).find("invalid command name \"no_such_command\""),
                  std::string::npos);
    }
    EXPECT_EQ(host.eval({"expr", "1+2"}), "3") << "the interpreter stays usable";
}

TEST(TkHost, VariablesAreBoundAndOutliveTheInterpreter) {
    tk::Host host(false);
    tk::StringVar text = host.make_string_var("4");
    tk::BoolVar flag = host.make_bool_var(false);
    EXPECT_EQ(host.eval({"set", text.name()}), "4");
    host.eval({"set", text.name(), "日本 {8}"});
    EXPECT_EQ(text.get(), "日本 {8}");
    text.set("12");
    EXPECT_EQ(host.eval({"set", text.name()}), "12");

    EXPECT_FALSE(flag.get());
    host.eval({"set", flag.name(), "yes"});
    EXPECT_TRUE(flag.get());
    flag.set(false);
    EXPECT_EQ(host.eval({"set", flag.name()}), "0");
    // "yes" is a Tcl boolean word and "maybe" is not, so get() throws here; set(true) then
    // replaces the bad text, and the check after close() relies on that.
    host.eval({"set", flag.name(), "maybe"});
    EXPECT_THROW(flag.get(), Failure);
    flag.set(true);

    // The copy shares its value with text: "5" set through one is read through the other, even
    // with the interpreter closed.
    tk::StringVar copy = text;
    host.close();
    host.close();
    EXPECT_TRUE(host.closed());
    EXPECT_EQ(copy.get(), "12");
    EXPECT_TRUE(flag.get());
    copy.set("5");
    EXPECT_EQ(text.get(), "5");
    EXPECT_THROW(host.eval({"set", "x"}), Failure);
}

TEST(TkHost, CommandsGetTheirWordsAndReturnText) {
    tk::Host host(false);
    host.create_command("join_words", [](const tk::CommandArgs& args) {
        std::string out;
        for (const std::string& a : args) out += "<" + a + ">";
        return out;
    });
    // The arguments leave out the command's own name, and an empty word still arrives, as "<>".
    EXPECT_EQ(host.eval({"join_words", "{", "日本語", ""}), "<{><日本語><>");
    EXPECT_EQ(host.eval({"eval", "join_words a {b c}"}), "<a><b c>");
}

TEST(TkHost, ThrowingCommandBecomesTclErrorAtTheBorder) {
    tk::Host host(false);
    // The return type is spelled out because a body that only throws would be deduced as void.
    host.create_command("boom", [](const tk::CommandArgs& args) -> std::string {
        if (args.size() == 1) throw Failure("bad value: " + args[0]);
        throw 42;  // not even a std::exception
    });
    // Tcl sees an ordinary error it can catch.
    EXPECT_EQ(host.eval({"catch", "boom 日本", "::msg"}), "1");
    EXPECT_EQ(host.eval({"set", "::msg"}), "bad value: 日本");
    EXPECT_EQ(host.eval({"catch", "boom", "::msg"}), "1");
    EXPECT_EQ(host.eval({"set", "::msg"}), "C++ exception in a Tcl command");
    // Called directly, the original exception comes back to C++.
    EXPECT_THROW(host.eval({"boom", "x"}), Failure);
    // Even a thrown int must come back with its own type, although Tcl saw only a general message
    // for it above.
    EXPECT_THROW(host.eval({"boom"}), int);
    // A caught error leaves nothing behind for the next error.
    host.eval({"catch", "boom y", "::msg"});
    // If the Failure from the caught "boom y" were still held, it could surface here in place of
    // the TclError.
    EXPECT_THROW(host.eval({"error", "plain"}), tk::TclError);
}

TEST(TkHost, TkWithoutDisplayFailsCleanly) {
    NoDisplayScope scope;
    EXPECT_THROW(tk::Host host(true), tk::NoDisplay);
    tk::Host after(false);
    EXPECT_EQ(after.eval({"expr", "2*3"}), "6");
}

TEST(TkHost, SeveralInterpretersInTurnAndSideBySide) {
    tk::Host first(false);
    tk::StringVar a = first.make_string_var("first");
    {
        tk::Host second(false);
        tk::StringVar b = second.make_string_var("second");
        EXPECT_EQ(a.get(), "first");
        EXPECT_EQ(b.get(), "second");
    }
    EXPECT_EQ(a.get(), "first");
}
