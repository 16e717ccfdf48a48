#include "app/settings_ini.h"

#include "platform/ascii_text.h"
#include "platform/utf8.h"

#include <algorithm>
#include <optional>

namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// "\r\n" and "\n\r" end a line as one break.
bool IsLineBreakPair(char first, char second)
{
    return IsLineBreak(first) && IsLineBreak(second) && first != second;
}

// What is passed over before a line.
bool IsLineSpace(char c)
{
    return c == ' ' || c == '\t' || IsLineBreak(c);
}

// What is passed over around a value.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

size_t SkipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && IsBlank(text[at])) ++at;
    return at;
}

// A key or section name without the ASCII white space around it.
std::string_view TrimmedName(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool IsSurrogate(char32_t code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

struct IniLine {
    std::string_view text;
    size_t equals = kNone; // the first "=" outside quotes
};

// The next line from `at`, cut as QSettings cuts them: lines that begin with ";" are passed over;
// a line ends at a line break or a ";" outside quotes, so that a quoted line break, or one after a
// backslash, continues it. Nothing at the end of `data`.
std::optional<IniLine> NextLine(std::string_view data, size_t& at)
{
    size_t start = at;
    while (start < data.size() && IsLineSpace(data[start])) ++start;
    size_t end = start;
    size_t equals = kNone;
    bool quoted = false;
    while (end < data.size()) {
        const char c = data[end];
        if (c == ';' && end == start) {
            while (end < data.size() && !IsLineBreak(data[end])) ++end;
            while (end < data.size() && IsLineSpace(data[end])) ++end;
            start = end;
            continue;
        }
        if ((IsLineBreak(c) || c == ';') && !quoted) break;
        ++end;
        if (c == '=' && !quoted && equals == kNone) {
            equals = end - 1 - start;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && end < data.size()) {
            const char escaped = data[end++];
            if (end < data.size() && IsLineBreakPair(escaped, data[end])) ++end;
        }
    }
    at = end;
    if (end == start) return std::nullopt;
    return IniLine{data.substr(start, end - start), equals};
}

// A key or section name: "\" stands for "/", "%XX" and "%UXXXX" for the character of that
// hexadecimal code.
std::string UnescapedName(std::string_view text)
{
    std::string name;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\\') {
            name += '/';
            ++at;
            continue;
        }
        if (text[at] == '%' && at + 1 < text.size()) {
            const bool wide = text[at + 1] == 'U';
            const size_t first = at + (wide ? 2 : 1);
            const size_t end = first + (wide ? 4 : 2);
            if (end <= text.size() && std::all_of(text.begin() + first, text.begin() + end, IsHexDigit)) {
                char32_t code = 0;
                for (size_t k = first; k < end; ++k) code = code * 16 + HexValue(text[k]);
                AppendUtf8(IsSurrogate(code) ? kReplacementCharacter : code, name);
                at = end;
                continue;
            }
        }
        name += text[at++];
    }
    return name;
}

// "[name]" as the prefix of the names of the section's keys.
std::string SectionPrefix(std::string_view line)
{
    const size_t close = line.find(']');
    const std::string_view name = TrimmedName(line.substr(1, close == kNone ? kNone : close - 1));
    if (EqualsIgnoringCase(name, "general")) return "";
    if (EqualsIgnoringCase(name, "%general")) return std::string(name.substr(1)) + "/";
    return UnescapedName(name) + "/";
}

// A value's text as it is built: bytes as they stand, and the UTF-16 code units that escapes
// give, a surrogate pair joined into its character and a lone surrogate written "?", as QString
// writes it in UTF-8.
class ValueBuilder {
public:
    explicit ValueBuilder(SecretText& out) : out_(out) {}
    ~ValueBuilder() { EndPair(); }
    ValueBuilder(const ValueBuilder&) = delete;
    ValueBuilder& operator=(const ValueBuilder&) = delete;

    void Bytes(std::string_view bytes)
    {
        EndPair();
        out_.Append(bytes);
    }
    void Unit(char16_t unit)
    {
        if (unit >= 0xDC00 && unit <= 0xDFFF && high_ != 0) {
            Code(0x10000 + ((char32_t(high_) - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        EndPair();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
        } else if (IsSurrogate(unit)) {
            out_.Append('?');
        } else {
            Code(unit);
        }
    }
    // What is in the text now, a pending half of a pair left out.
    size_t size() const { return out_.size(); }

private:
    void EndPair()
    {
        if (high_ != 0) out_.Append('?');
        high_ = 0;
    }
    void Code(char32_t code)
    {
        char bytes[4];
        out_.Append(std::string_view(bytes, EncodeUtf8(code, bytes)));
        WipeBytes(bytes, sizeof(bytes));
    }

    SecretText& out_;
    char16_t high_ = 0;
};

char16_t SimpleEscape(char c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\': return c;
    default: return 0;
    }
}

// A code of digits in `base` (8 or 16) from `at`, as long as the digits go on, kept to 16 bits
// as QSettings keeps it.
char16_t CodeUnit(std::string_view raw, size_t& at, unsigned base)
{
    const auto digit = [base](char c) { return base == 16 ? IsHexDigit(c) : c >= '0' && c <= '7'; };
    char16_t unit = 0;
    while (at < raw.size() && digit(raw[at])) unit = char16_t(unit * base + HexValue(raw[at++]));
    return unit;
}

// The escape whose backslash is at `at`, into `text`: as in C ("\x" and octal codes are UTF-16
// code units, of any length); before a line break it continues the line; before any other
// character both are dropped. Returns where the rest of the value begins, nothing when the value
// ends in a lone "\" or "\x".
std::optional<size_t> ReadEscape(std::string_view raw, size_t at, ValueBuilder& text)
{
    if (++at == raw.size()) return std::nullopt;
    const char escaped = raw[at++];
    if (const char16_t simple = SimpleEscape(escaped)) {
        text.Unit(simple);
    } else if (escaped == 'x') {
        if (at == raw.size()) return std::nullopt;
        if (IsHexDigit(raw[at])) text.Unit(CodeUnit(raw, at, 16));
    } else if (escaped >= '0' && escaped <= '7') {
        text.Unit(CodeUnit(raw, --at, 8));
    } else if (IsLineBreak(escaped) && at < raw.size() && IsLineBreakPair(escaped, raw[at])) {
        ++at;
    }
    return at;
}

// The text after the "=" of a line: blanks around it dropped; quotes group text, blanks, ";"
// and line breaks included, and blanks after a closing quote are passed over; a backslash begins
// an escape. Blanks at the end stay when the value has a quote, or ends in a lone "\" or "\x".
void UnescapeValue(std::string_view raw, SecretText& out)
{
    bool quoted = false;
    bool hasQuote = false;
    bool chop = true;
    size_t kept = 0; // what is in the text up to here is never chopped
    {
        ValueBuilder text(out);
        size_t at = SkipBlanks(raw, 0);
        while (at < raw.size()) {
            if (raw[at] == '"') {
                hasQuote = true;
                quoted = !quoted;
                at = quoted ? at + 1 : SkipBlanks(raw, at + 1);
                kept = text.size();
            } else if (raw[at] != '\\') {
                const size_t end = std::min(raw.find_first_of("\\\"", at), raw.size());
                text.Bytes(raw.substr(at, end - at));
                at = end;
            } else if (const std::optional<size_t> next = ReadEscape(raw, at, text)) {
                at = *next;
                kept = text.size();
            } else {
                chop = false;
                break;
            }
        }
    }
    if (!chop || hasQuote) return;
    size_t length = out.size();
    while (length > kept && IsBlank(out.view()[length - 1])) --length;
    out.Truncate(length);
}

SecretText ValidText(std::string_view text)
{
    SecretText valid;
    ForEachValidUtf8Piece(text, [&valid](std::string_view piece) { valid.Append(piece); });
    return valid;
}

// The bytes of "@ByteArray(...)" taken as UTF-8, as QVariant::toString takes them: each character
// of the stored text is one byte, "?" where it has no Latin-1 code.
SecretText ByteArrayText(std::string_view stored)
{
    SecretText bytes;
    for (size_t at = 0; at < stored.size();) {
        const std::optional<Utf8Sequence> sequence = Utf8SequenceAt(stored, at);
        const char32_t code = sequence ? sequence->codePoint : kReplacementCharacter;
        at += sequence ? sequence->length : 1;
        if (code <= 0xFF) {
            bytes.Append(static_cast<char>(code));
        } else {
            bytes.Append(code > 0xFFFF ? "??" : "?");
        }
    }
    return ValidText(bytes.view());
}

// How many arguments QSettings finds in "@Rect(...)" and its kin: one for each blank or ")" after
// the "(".
size_t ArgumentCount(std::string_view text, size_t open)
{
    const std::string_view arguments = text.substr(open + 1);
    return std::count(arguments.begin(), arguments.end(), ' ') + std::count(arguments.begin(), arguments.end(), ')');
}

// The text that a stored value gives as QSettings reads it back: "@@" stands for "@",
// "@String(...)" holds a text with a null character and "@ByteArray(...)" bytes; the other forms
// that begin with "@" and end with ")" are values of other types, which give no text.
void TakeStoredForm(SecretText& text)
{
    const std::string_view stored = text.view();
    if (!stored.starts_with('@')) return;
    if (stored.ends_with(')')) {
        if (stored.starts_with("@ByteArray(")) {
            text = ByteArrayText(stored.substr(11, stored.size() - 12));
            return;
        }
        if (stored.starts_with("@String(")) {
            text = SecretText(stored.substr(8, stored.size() - 9));
            return;
        }
        if (stored.starts_with("@Variant(") || stored.starts_with("@DateTime(") || stored == "@Invalid()" ||
            (stored.starts_with("@Rect(") && ArgumentCount(stored, 5) == 4) ||
            (stored.starts_with("@Size(") && ArgumentCount(stored, 5) == 2) ||
            (stored.starts_with("@Point(") && ArgumentCount(stored, 6) == 2)) {
            text.Clear();
            return;
        }
    }
    if (stored.starts_with("@@")) text = SecretText(stored.substr(1));
}

SecretText ValueText(std::string_view raw)
{
    SecretText unescaped;
    UnescapeValue(raw, unescaped);
    SecretText text = ValidText(unescaped.view());
    TakeStoredForm(text);
    return text;
}

} // namespace

void ForEachIniSetting(std::string_view text, const IniSettingTaker& take)
{
    size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::string section; // empty in [General], else the section's name and "/"
    while (const std::optional<IniLine> line = NextLine(text, at)) {
        if (line->text.front() == '[') {
            section = SectionPrefix(line->text);
        } else if (line->equals != kNone) {
            const SecretText value = ValueText(line->text.substr(line->equals + 1));
            take(section + UnescapedName(TrimmedName(line->text.substr(0, line->equals))), value);
        }
    }
}
