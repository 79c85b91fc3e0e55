#include "app/core/first_name_form.h"

#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace qvx::app {

namespace {

char16_t UpperOf(char16_t c) { return WideUpperCase(std::u16string_view(&c, 1)).front(); }
char16_t LowerOf(char16_t c) { return WideLowerCase(std::u16string_view(&c, 1)).front(); }

bool IsLowerLetter(char16_t c) { return UpperOf(c) != c; }

// A new part of the name begins after a blank or a hyphen.
bool EndsPart(char16_t c) { return c <= u' ' || c == u'-'; }

}  // namespace

std::u16string FirstNameFormWide(std::u16string_view name) {
    // Typed in no particular case: no lower-case letter after the first
    // letter of a part.
    bool noLowerCase = true;
    for (size_t i = 1; i < name.size() && noLowerCase; ++i)
        noLowerCase = EndsPart(name[i - 1]) || !IsLowerLetter(name[i]);
    std::u16string form(name);
    bool partStart = true;
    for (char16_t& c : form) {
        if (partStart)
            c = UpperOf(c);
        else if (noLowerCase)
            c = LowerOf(c);
        partStart = EndsPart(c);
    }
    return form;
}

std::string FirstNameForm(std::string_view name) {
    const std::u16string form = FirstNameFormWide(AnsiToWide(name));
    std::string stored(name);
    for (size_t i = 0; i < stored.size(); ++i) {
        const int byte = WideCharToAnsi(form[i]);
        if (byte >= 0) stored[i] = static_cast<char>(byte);
    }
    return stored;
}

std::string FirstNameFormUtf8(std::string_view name) {
    if (!IsWellFormedUtf8(name)) return std::string(name);
    return WideToUtf8(FirstNameFormWide(Utf8ToWide(name)));
}

}  // namespace qvx::app
