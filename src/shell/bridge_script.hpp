#pragma once
// The script the shell injects at document start into the main frame of app pages. It defines
// the page's one bridge object, window.__TALMENO__:
//
//   invoke(command, args)   Promise: resolves with the command's JSON result (null when none),
//                           rejects with the command's error value (a plain string)
//   listen(event, handler)  handler({event, id, payload}) for each delivery; returns unlisten()
//   once(event, handler)    the same, for the next delivery only; returns unlisten()
//   emit(event, payload)    delivers to this page's own listeners; returns a resolved Promise
//   dialog.open(options)    Promise of the chosen path (an array of paths with multiple: true),
//   dialog.save(options)    or null when cancelled; options {title, filters: [{name,
//                           extensions}], multiple, directory, defaultPath}
//   log(level, message)     writes a record to the application's log; level 1 trace, 2 debug,
//                           3 info, 4 warn, 5 error (or the names "trace" ... "error")
//
// Every call travels as {key, cmd, args} to the script message handler; `key` tells the shell
// the message comes from this script and not from some other frame's code. The shell answers
// {ok, text}: the result (ok) or the error value (not ok) as JSON text, which the script parses.
#include <string>
#include <string_view>

#include <jsc/jsc.h>

namespace pos::shell {

// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeHandler = "talmeno";

// The shell's own services, which the shell serves itself (never the command table, whose
// names are lower-case words joined by "_").
inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
inline constexpr std::string_view kDialogSave = "plugin:dialog|save";
inline constexpr std::string_view kLog = "plugin:log|log";

std::string bridge_script(std::string_view key);

// A reply's JSON text as it crosses to the page: every character outside ASCII written as its
// \uXXXX escape (a pair of them above U+FFFF), so the page parses the same values from text
// that WebKit can keep and carry one byte per character; each ill-formed part of the UTF-8
// arrives as one U+FFFD (base/utf8.hpp). Outside its strings JSON text is ASCII, so only
// strings change. Written in one pass from the bytes, with no decoded copy of the reply: a
// reply costs about what copying it does (an all-ASCII one is handed back as it came).
std::string ascii_reply_text(std::string json);

// A fresh random key for one process (hex text).
std::string new_bridge_key();

// The JavaScript that delivers one event to the page's listeners; `payload_json` is passed as
// text and parsed in the page, so it can never run as code.
std::string event_delivery_script(std::string_view name, std::string_view payload_json);

// The text property `property` of a bridge message, whole: a NUL inside it is kept, so
// "find_cart\0x" stays a different command name from "find_cart". Empty when the property is
// missing or not a string.
std::string message_string(JSCValue* message, const char* property);

}  // namespace pos::shell
