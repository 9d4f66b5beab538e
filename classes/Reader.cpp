/*
 * Builds a form from its text description in one forward pass. A scanner turns the bytes into
 * words and typed values, small converters check a value's kind and range, and setters chosen by
 * property name apply it to the form or to the image being read. Event names and control members
 * are resolved through the published table, whose lookups are also defined here. Values take
 * effect as soon as they are read, so an error thrown midway leaves the form partly filled.
 */
#include "classes/Reader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "classes/Forms.h"
#include "classes/Errors.h"

namespace {

// Wraps a bare word so that the variant tells True from the quoted "True", which AsBool rejects.
struct Identifier {
    std::string Text;
};
using Set = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using Value = std::variant<long long, std::string, Identifier, Set, Bytes>;

// Splits the description into words and values, never reading past its end.
class Scanner {
public:
    // Keeps a view, so the bytes must outlive the scanner; words and values are copied out of
    // them.
    explicit Scanner(std::span<const std::uint8_t> text) : text_(text) {}

    bool AtEnd() {
        SkipBlanks();
        return pos_ >= text_.size();
    }

    // Dots count as word characters, so Font.Height is one word. An empty word is an error, which
    // is also what stops the loops waiting for "end" when the text is cut short.
    std::string Word() {
        SkipBlanks();
        std::size_t start = pos_;
        while (pos_ < text_.size() && IsWordChar(text_[pos_])) ++pos_;
        if (start == pos_) Fail("a name expected");
        return std::string(reinterpret_cast<const char*>(text_.data()) + start, pos_ - start);
    }

    void Expect(char c) {
        SkipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != static_cast<unsigned char>(c)) Fail(std::string("'") + c + "' expected");
        ++pos_;
    }

    // The first character alone picks the kind. Digits are tested before the fallback because Word
    // would accept them too: 141 must become an integer, not an identifier.
    Value ReadValue() {
        SkipBlanks();
        if (pos_ >= text_.size()) Fail("a value expected");
        char c = char(text_[pos_]);
        if (c == '"') return ReadString();
        if (c == '[') return ReadSet();
        if (c == '{') return ReadBytes();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return ReadInteger();
        return Identifier{Word()};
    }

    [[noreturn]] void Fail(const std::string& what) const {
        throw EReadError("Invalid window description at line " + std::to_string(Line()) + ": " +
                         what);
    }

private:
    static bool IsWordChar(std::uint8_t c) { return std::isalnum(c) || c == '_' || c == '.'; }

    // A comment stops at its newline, which the next turn skips as white space. The characters of
    // a string do not pass through here, so a '#' inside quotes is kept.
    void SkipBlanks() {
        while (pos_ < text_.size()) {
            if (text_[pos_] == '#')
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            else if (std::isspace(text_[pos_]))
                ++pos_;
            else
                break;
        }
    }

    int Line() const {
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
        return line;
    }

    std::uint8_t Next() {
        if (pos_ >= text_.size()) Fail("unexpected end");
        return text_[pos_++];
    }

    long long ReadInteger() {
        bool negative = text_[pos_] == '-';
        if (negative) ++pos_;
        if (pos_ >= text_.size() || !std::isdigit(text_[pos_])) Fail("a number expected");
        long long value = 0;
        while (pos_ < text_.size() && std::isdigit(text_[pos_])) {
            value = value * 10 + (text_[pos_++] - '0');
            // Checked after each digit, so value is at most 2147483647 before the next
            // multiplication and cannot overflow long long. The sign is applied last, making
            // -2147483647 the lowest result.
            if (value > 0x7FFFFFFF) Fail("number out of range");
        }
        return negative ? -value : value;
    }

    std::string ReadString() {
        ++pos_;
        std::string value;
        for (std::uint8_t c = Next(); c != '"'; c = Next()) {
            // A backslash takes the next character as it is: \" adds a quote without ending the
            // string, and \n adds the letter n. A real line break fails even after a backslash.
            if (c == '\\') c = Next();
            if (c == '\n') Fail("unterminated string");
            value += char(c);
        }
        return value;
    }

    Set ReadSet() {
        ++pos_;
        Set members;
        SkipBlanks();
        // The empty set needs its own exit, because the loop starts with Word, which fails on ']'.
        // For the same reason a comma just before the ']' is an error.
        if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, members;
        for (;;) {
            members.push_back(Word());
            SkipBlanks();
            std::uint8_t c = Next();
            if (c == ']') return members;
            if (c != ',') Fail("',' or ']' expected");
        }
    }

    Bytes ReadBytes() {
        ++pos_;
        Bytes bytes;
        for (;;) {
            SkipBlanks();
            std::uint8_t high = Next();
            if (high == '}') return bytes;
            // Blanks may split even the two digits of a byte. With an odd count the '}' arrives
            // here as the low digit and HexDigit rejects it; 4 then A gives 0x4A.
            SkipBlanks();
            std::uint8_t low = Next();
            bytes.push_back(std::uint8_t(HexDigit(high) << 4 | HexDigit(low)));
        }
    }

    int HexDigit(std::uint8_t c) const {
        if (std::isdigit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        Fail("a hex digit expected");
    }

    std::span<const std::uint8_t> text_;
    std::size_t pos_ = 0;
};

[[noreturn]] void InvalidValue() { throw EReadError("Invalid property value"); }

int AsInt(const Value& v) {
    // The cast loses nothing: ReadInteger keeps the magnitude within 0x7FFFFFFF.
    if (auto* i = std::get_if<long long>(&v)) return int(*i);
    InvalidValue();
}

// An integer the arithmetic that uses it can hold.
int AsIntIn(const Value& v, int lowest, int highest) {
    const int value = AsInt(v);
    if (value < lowest || value > highest)
        throw EReadError("Invalid property value " + std::to_string(value) + ": not in " +
                         std::to_string(lowest) + ".." + std::to_string(highest));
    return value;
}

// Places may lie left of or above the parent; sizes are never negative.
int AsPlace(const Value& v) { return AsIntIn(v, -kMaxExtent - 1, kMaxExtent); }
int AsSize(const Value& v) { return AsIntIn(v, 0, kMaxExtent); }

bool AsBool(const Value& v) {
    if (auto* id = std::get_if<Identifier>(&v)) {
        if (id->Text == "True") return true;
        if (id->Text == "False") return false;
    }
    InvalidValue();
}

const std::string& AsString(const Value& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    InvalidValue();
}

const std::string& AsIdentifier(const Value& v) {
    if (auto* id = std::get_if<Identifier>(&v)) return id->Text;
    InvalidValue();
}

template <class Enum>
Enum AsEnum(const Value& v, const std::map<std::string, Enum>& names) {
    auto it = names.find(AsIdentifier(v));
    if (it == names.end()) InvalidValue();
    return it->second;
}

TColor AsColor(const Value& v) {
    if (std::holds_alternative<long long>(v)) return TColor(AsInt(v));
    return AsEnum<TColor>(v, {{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}});
}

TBorderIcons AsBorderIcons(const Value& v) {
    static const std::map<std::string, TBorderIcon> names = {
        {"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize},
        {"biMaximize", biMaximize}, {"biHelp", biHelp}};
    auto* members = std::get_if<Set>(&v);
    if (!members) InvalidValue();
    TBorderIcons icons = 0;
    // Going through AsEnum rejects unknown names. [biSystemMenu, biMinimize] gives 1 | 2 = 3, and
    // a repeated name changes nothing.
    for (const std::string& name : *members) icons |= BorderIconBit(AsEnum(Identifier{name}, names));
    return icons;
}

void SetFormProperty(TForm& form, const std::string& name, const Value& v) {
    // Static, so the lambdas below can use it without a capture and still convert to plain
    // function pointers.
    static const std::map<std::string, TBorderStyle> borderStyles = {
        {"bsNone", bsNone}, {"bsSingle", bsSingle}, {"bsSizeable", bsSizeable},
        {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}};
    using Setter = void (*)(TForm&, const Value&);
    // Setters that leave the form parameter unnamed only check the value and drop it, so those
    // properties are accepted without changing the form. Left and Top pass the form's other bounds
    // back as they stand, which lets them come in either order.
    static const std::map<std::string, Setter> setters = {
        {"Left", [](TForm& f, const Value& v) { f.SetBounds(AsPlace(v), f.Top(), f.Width(), f.Height()); }},
        {"Top", [](TForm& f, const Value& v) { f.SetBounds(f.Left(), AsPlace(v), f.Width(), f.Height()); }},
        {"BorderIcons", [](TForm& f, const Value& v) { f.BorderIcons = AsBorderIcons(v); }},
        {"BorderStyle", [](TForm& f, const Value& v) { f.BorderStyle = AsEnum(v, borderStyles); }},
        {"Caption", [](TForm& f, const Value& v) { f.Caption = AsString(v); }},
        {"ClientHeight", [](TForm& f, const Value& v) { f.ClientHeight = AsSize(v); }},
        {"ClientWidth", [](TForm& f, const Value& v) { f.ClientWidth = AsSize(v); }},
        {"Color", [](TForm& f, const Value& v) { f.Color = AsColor(v); }},
        {"Font.Charset", [](TForm&, const Value& v) { AsIdentifier(v); }},
        {"Font.Color", [](TForm&, const Value& v) { AsColor(v); }},
        {"Font.Height", [](TForm& f, const Value& v) { f.Font.Height = AsIntIn(v, -kMaxExtent, kMaxExtent); }},
        {"Font.Name", [](TForm& f, const Value& v) { f.Font.Name = AsString(v); }},
        {"Font.Style", [](TForm&, const Value& v) { if (!std::holds_alternative<Set>(v)) InvalidValue(); }},
        {"OldCreateOrder", [](TForm&, const Value& v) { AsBool(v); }},
        // Scaling divides by these two.
        {"PixelsPerInch", [](TForm& f, const Value& v) { f.PixelsPerInch = AsIntIn(v, 1, kMaxExtent); }},
        {"TextHeight", [](TForm& f, const Value& v) { f.TextHeight = AsIntIn(v, 1, kMaxExtent); }},
    };
    auto it = setters.find(name);
    if (it == setters.end()) throw EReadError("Property " + name + " does not exist");
    it->second(form, v);
}

// Event is the type of the property being set, and the method's Bind must hold a binder for that
// same type: a mouse handler named by OnClick is reported as missing. The event built by
// PublishedMethod refers to the form, so it must not be called after the form is gone.
template <class Event>
Event BindMethod(TForm& form, const TPublishedTable& published, const Value& v) {
    const std::string& name = AsIdentifier(v);
    const auto sameName = [&](const TPublishedMethod& m) { return m.Name == name; };
    // Counted first because FindMethod returns the first match and would hide an overload of the
    // same name.
    if (std::count_if(published.Methods.begin(), published.Methods.end(), sameName) > 1)
        throw EReadError("Invalid property value: more than one method " + name);
    const TPublishedMethod* method = published.FindMethod(name);
    using Binder = std::function<Event(TForm&)>;
    if (!method || !std::holds_alternative<Binder>(method->Bind))
        throw EReadError("Invalid property value: no method " + name);
    return std::get<Binder>(method->Bind)(form);
}

void SetImageProperty(TForm& form, const TPublishedTable& published, TImage& image,
                      const std::string& name, const Value& v) {
    if (name == "Left") image.SetBounds(AsPlace(v), image.Top(), image.Width(), image.Height());
    else if (name == "Top") image.SetBounds(image.Left(), AsPlace(v), image.Width(), image.Height());
    else if (name == "Width") image.SetBounds(image.Left(), image.Top(), AsSize(v), image.Height());
    else if (name == "Height") image.SetBounds(image.Left(), image.Top(), image.Width(), AsSize(v));
    else if (name == "Visible") image.SetVisible(AsBool(v));
    else if (name == "Proportional") image.Proportional = AsBool(v);
    else if (name == "Stretch") image.Stretch = AsBool(v);
    else if (name == "Center") image.Center = AsBool(v);
    else if (name == "Transparent") image.Transparent = AsBool(v);
    else if (name == "Picture.Data") {
        auto* bytes = std::get_if<Bytes>(&v);
        if (!bytes) InvalidValue();
        image.Picture.ReadData(*bytes);
    }
    else if (name == "OnClick") image.OnClick = BindMethod<TNotifyEvent>(form, published, v);
    else if (name == "OnDblClick") image.OnDblClick = BindMethod<TNotifyEvent>(form, published, v);
    else if (name == "OnMouseDown") image.OnMouseDown = BindMethod<TMouseEvent>(form, published, v);
    else if (name == "OnMouseUp") image.OnMouseUp = BindMethod<TMouseEvent>(form, published, v);
    else throw EReadError("Property " + name + " does not exist");
}

// Errors while a property is applied name the component and the property.
template <class Apply>
void ReadProperty(const std::string& owner, const std::string& name, Apply&& apply) {
    // Only applying is covered here; syntax errors come from the scanner outside it and keep their
    // line number. A Left of 40000 on iPlayUp gives "Error reading iPlayUp.Left: Invalid property
    // value 40000: not in -32768..32767".
    try {
        apply();
    } catch (const Exception& error) {
        throw EReadError("Error reading " + owner + "." + name + ": " + error.Message());
    }
}

void ReadControl(Scanner& scanner, TForm& form, const TPublishedTable& published) {
    std::string name = scanner.Word();
    scanner.Expect(':');
    std::string className = scanner.Word();
    if (className != "TImage") throw EReadError("Class " + className + " not found");

    // Tested before anything is inserted: a second control of the same name would otherwise take
    // over the published member from the first.
    if (form.FindControl(name))
        throw EReadError("Error reading " + form.Name() + "." + name +
                         ": a control of this name already exists");

    auto& image = static_cast<TImage&>(form.InsertControl(std::make_unique<TImage>()));
    image.SetName(name);
    if (const TPublishedField* field = published.FindField(name)) field->Address(form) = &image;

    // Any word but "end" must be followed by '=', so a control nested inside a control is an
    // error.
    for (std::string word = scanner.Word(); word != "end"; word = scanner.Word()) {
        scanner.Expect('=');
        Value value = scanner.ReadValue();
        ReadProperty(name, word, [&] { SetImageProperty(form, published, image, word, value); });
    }
}

}  // namespace

void ReadWindowDescription(TForm& form, const TPublishedTable& published,
                           std::span<const std::uint8_t> description) {
    Scanner scanner(description);
    if (scanner.Word() != "form") scanner.Fail("'form' expected");
    std::string name = scanner.Word();
    scanner.Expect(':');
    if (scanner.Word() != published.ClassName) scanner.Fail("wrong form class");
    form.SetName(name);

    // ReadControl consumes everything up to its control's own "end", so the "end" that stops this
    // loop is the form's.
    for (std::string word = scanner.Word(); word != "end"; word = scanner.Word()) {
        if (word == "control") {
            ReadControl(scanner, form, published);
            continue;
        }
        scanner.Expect('=');
        Value value = scanner.ReadValue();
        ReadProperty(name, word, [&] { SetFormProperty(form, word, value); });
    }
    if (!scanner.AtEnd()) scanner.Fail("text after the end");
    // A member still null had no control of its name. The test relies on the members being null
    // before the read.
    for (const TPublishedField& field : published.Fields)
        if (!field.Address(form))
            throw EReadError("Error reading " + name + "." + std::string(field.Name) +
                             ": no control of this name");
}

// Gives a pointer into Fields, valid while that vector is unchanged. Null is no error to
// ReadControl: the control is created without being bound to a member.
const TPublishedField* TPublishedTable::FindField(std::string_view name) const {
    for (const auto& field : Fields)
        if (field.Name == name) return &field;
    return nullptr;
}

// A linear search giving the first match, so BindMethod rules out duplicates before relying on it.
const TPublishedMethod* TPublishedTable::FindMethod(std::string_view name) const {
    for (const auto& method : Methods)
        if (method.Name == name) return &method;
    return nullptr;
}
