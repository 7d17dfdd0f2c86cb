// The JSON form of --anim files, read with nlohmann-json's event parser so
// that every message can name the line of the value it is about.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/zolmi-host/animation.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

using json = nlohmann::json;

// A character iterator that records how far the parser has read, so that an
// event can be placed on its line.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The parser works on copies of the iterator, so the mark lives outside them, is shared by
    // all, and must outlive them.
    CountingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        // The mark moves only forward, so a copy that lags behind cannot pull a message back to an
        // earlier line.
        ++at_;
        *furthest_ = std::max(*furthest_, at_);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const CountingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

constexpr char kForm[] =
    "expected {\"NAME\": [{\"frame\": F, \"value\": V}, ...], ...}, \"step\": true optional";

// Takes the events of {"NAME": [{"frame": F, "value": V, "step": B}, ...]}
// and refuses anything else, naming the line.
class AnimationEvents : public nlohmann::json_sax<json> {
public:
    AnimationEvents(const std::string& label, const char* begin, const char** furthest)
        : label_(label), begin_(begin), furthest_(furthest) {}

    bool null() override { return scalar("null", {}); }
    bool boolean(bool value) override { return scalar("a boolean", value ? "true" : "false"); }
    bool number_integer(number_integer_t value) override {
        return scalar("a number", std::to_string(value), true, value);
    }
    // A number above INT64_MAX cannot be a frame: isInteger is then false, and scalar() refuses it
    // without using the cast result. As a value it passes, since a value keeps just the text.
    bool number_unsigned(number_unsigned_t value) override {
        return scalar("a number", std::to_string(value), value <= INT64_MAX,
                      static_cast<std::int64_t>(value));
    }
    // Passes on the number as written, not the double, so no digits are lost before the
    // parameter's kind is known. isInteger stays false, so a frame written 2.0 is refused.
    bool number_float(number_float_t /*value*/, const string_t& text) override {
        return scalar("a number", text);
    }
    // The empty text marks a kind that no member takes: a quoted "0.5" is refused as a value, and
    // a quoted "true" as a step.
    bool string(string_t& /*value*/) override { return scalar("a text", {}); }
    bool binary(binary_t& /*value*/) override { return scalar("binary data", {}); }

    bool start_object(std::size_t /*size*/) override {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        if (depth_ == 2) {
            depth_ = 3;
            // Starting from a blank key keeps the step of the key before from carrying over. The
            // line of the '{' stands in until a value is read.
            key_ = AnimationKeyText{};
            key_.line = line();
            haveFrame_ = haveValue_ = false;
            return true;
        }
        return refuse("an object");
    }
    bool end_object() override {
        if (depth_ == 3) {
            // Flags are tested because 0 is a valid frame. For {"value": 1} the message names the
            // line of the value, since scalar() has moved key_.line there; for {"frame": 5} it
            // names the line of the '{'.
            if (!haveFrame_ || !haveValue_) {
                throw ToolError(at(key_.line) + "a key needs \"frame\" and \"value\" (" + kForm +
                                ")");
            }
            curves_.back().keys.push_back(key_);
            depth_ = 2;
            return true;
        }
        depth_ = 4;  // the end of the whole object
        return true;
    }
    bool start_array(std::size_t /*size*/) override {
        // key() sets member_ and refuses an empty name, so an array is accepted just as the
        // content of a named parameter. The curve is added before its keys so that end_object()
        // can append to curves_.back().
        if (depth_ == 1 && !member_.empty()) {
            depth_ = 2;
            curves_.push_back({member_, memberLine_, {}});
            return true;
        }
        return refuse("an array");
    }
    bool end_array() override {
        if (curves_.back().keys.empty()) {
            throw ToolError(at(curves_.back().line) + "parameter '" + echoed(curves_.back().name) +
                            "' has no key");
        }
        depth_ = 1;
        member_.clear();
        return true;
    }
    bool key(string_t& name) override {
        if (depth_ == 1) {
            if (name.empty()) {
                throw ToolError(at(line()) + "the parameter name is empty");
            }
            // Earlier parameters are all in curves_ by now, because a name whose content is not an
            // array has already raised an error.
            if (std::any_of(curves_.begin(), curves_.end(),
                            [&](const AnimationCurveText& c) { return c.name == name; })) {
                throw ToolError(at(line()) + "parameter '" + echoed(name) + "' is named twice");
            }
            member_ = name;
            memberLine_ = line();
            return true;
        }
        // With other names refused here, scalar() can take whatever is neither frame nor value to
        // be step.
        if (name != "frame" && name != "value" && name != "step") {
            throw ToolError(at(line()) + "unknown member '" + echoed(name) +
                            "' of a key (expected frame, value and step)");
        }
        field_ = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& error) override {
        // `position` counts the characters read, from 1, so the last one is at offset position -
        // 1. Of the library's message only the part after the last ": " is kept, which drops its
        // own position prefix.
        const std::string what = error.what();
        const std::size_t colon = what.rfind(": ");
        throw ToolError(at(lineAt(begin_ + (position > 0 ? position - 1 : 0))) + "is not JSON (" +
                        (colon != std::string::npos ? what.substr(colon + 2) : what) + ")");
    }

    std::vector<AnimationCurveText> curves() && { return std::move(curves_); }

private:
    std::string at(std::size_t line) const {
        return label_ + ", line " + std::to_string(line) + ": ";
    }
    std::size_t lineAt(const char* end) const {
        return 1 + static_cast<std::size_t>(std::count(begin_, end, '\n'));
    }
    // The line of the last character the parser has read.
    std::size_t line() const { return lineAt(*furthest_ > begin_ ? *furthest_ - 1 : begin_); }

    bool refuse(const char* what) {
        throw ToolError(at(line()) + "did not expect " + what + " here (" + kForm + ")");
    }

    // Stores a simple value in the key being read, under the member that key() named last. An
    // empty `text` stands for a kind that cannot be a value.
    bool scalar(const char* what, const std::string& text, bool isInteger = false,
                std::int64_t integer = 0) {
        if (depth_ != 3) {
            return refuse(what);
        }
        if (field_ == "frame") {
            if (!isInteger) {
                throw ToolError(at(line()) + "frame " + echoed(text.empty() ? what : text) +
                                " is not a whole number");
            }
            key_.frame = integer;
            haveFrame_ = true;
        } else if (field_ == "value") {
            if (text.empty()) {
                throw ToolError(at(line()) + "the value is " + what +
                                " (expected a number, true or false)");
            }
            key_.value = text;
            key_.line = line();  // messages about the value name its line
            haveValue_ = true;
        } else if (text == "true" || text == "false") {
            key_.step = text == "true";
        } else {
            throw ToolError(at(line()) + "\"step\" is " + what + " (expected true or false)");
        }
        return true;
    }

    const std::string& label_;
    const char* begin_;
    const char** furthest_;
    int depth_ = 0;  // 0 before, 1 in the object, 2 in a list of keys, 3 in a key
    std::string member_;
    std::size_t memberLine_ = 0;
    std::string field_;
    AnimationKeyText key_;
    bool haveFrame_ = false;
    bool haveValue_ = false;
    std::vector<AnimationCurveText> curves_;
};

}  // namespace

std::vector<AnimationCurveText> readAnimationJson(const std::string& label,
                                                  const std::string& text) {
    const char* const begin = text.data();
    const char* furthest = begin;
    AnimationEvents events(label, begin, &furthest);
    // The result is not tested because a failure raises a ToolError from a handler, through the
    // parser. Text left after the closing '}' ends in parse_error() too.
    json::sax_parse(CountingIterator(begin, &furthest),
                    CountingIterator(begin + text.size(), &furthest), &events);
    std::vector<AnimationCurveText> curves = std::move(events).curves();
    // An empty object {} parses without an error and gets here with no curve.
    if (curves.empty()) {
        throw ToolError(label + ": no key (" + kForm + ")");
    }
    return curves;
}

}  // namespace zhost
