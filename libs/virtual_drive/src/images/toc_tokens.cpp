#include "toc_tokens.h"

#include <cctype>

namespace virtual_drive {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-' || c == '+';
}

class Tokenizer {
public:
    Tokenizer(const std::string& text, std::vector<TocToken>& out) : text_(text), out_(out) {}
    bool run(int& line, std::string& what);

private:
    char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    void skipComment();
    bool string(std::string& what);
    void word();

    const std::string& text_;
    std::vector<TocToken>& out_;
    std::size_t i_ = 0;
    int line_ = 1;
};

void Tokenizer::skipComment() {
    if (at(i_ + 1) == '/') {
        while (i_ < text_.size() && text_[i_] != '\n') {
            ++i_;
        }
        return;
    }
    i_ += 2;  // "/*": to the closing "*/"
    while (i_ < text_.size() && !(text_[i_] == '*' && at(i_ + 1) == '/')) {
        line_ += text_[i_++] == '\n' ? 1 : 0;
    }
    i_ += 2;
}

bool Tokenizer::string(std::string& what) {
    TocToken t{TocToken::Kind::string, {}, line_};
    for (++i_;; ++i_) {
        if (i_ >= text_.size()) {
            what = "a string without its closing quote";
            line_ = t.line;
            return false;
        }
        char c = text_[i_];
        if (c == '"') {
            ++i_;
            break;
        }
        line_ += c == '\n' ? 1 : 0;
        if (c == '\\' && i_ + 1 < text_.size()) {
            c = text_[++i_];
            if (c >= '0' && c <= '7') {
                int value = 0;
                for (int n = 0; n < 3 && at(i_) >= '0' && at(i_) <= '7'; ++n) {
                    value = value * 8 + (text_[i_++] - '0');
                }
                --i_;
                c = static_cast<char>(value & 0xFF);
            }
        }
        t.text += c;
    }
    out_.push_back(std::move(t));
    return true;
}

// A word; one that begins with a digit takes the colons of a time (1:2:3),
// so that "0 : EN" and "0:EN" both read as 0, the mark ':' and EN.
void Tokenizer::word() {
    TocToken t{TocToken::Kind::word, {}, line_};
    const bool number = isDigit(text_[i_]);
    while (i_ < text_.size() && (isWordChar(text_[i_]) || (number && text_[i_] == ':' && isDigit(at(i_ + 1))))) {
        t.text += text_[i_++];
    }
    out_.push_back(std::move(t));
}

bool Tokenizer::run(int& line, std::string& what) {
    while (i_ < text_.size()) {
        const char c = text_[i_];
        if (c == '\n') {
            ++line_;
            ++i_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i_;
        } else if (c == '/' && (at(i_ + 1) == '/' || at(i_ + 1) == '*')) {
            skipComment();
        } else if (c == '"') {
            if (!string(what)) {
                line = line_;
                return false;
            }
        } else if (c == '{' || c == '}' || c == ',' || c == ':') {
            out_.push_back(TocToken{TocToken::Kind::mark, std::string(1, c), line_});
            ++i_;
        } else if (c == '#' && isDigit(at(i_ + 1))) {
            ++i_;
            TocToken t{TocToken::Kind::offset, {}, line_};
            while (i_ < text_.size() && isDigit(text_[i_])) {
                t.text += text_[i_++];
            }
            out_.push_back(std::move(t));
        } else if (isWordChar(c)) {
            word();
        } else {
            line = line_;
            what = std::isprint(static_cast<unsigned char>(c)) != 0
                       ? std::string("unexpected '") + c + "'"
                       : "unexpected byte " + std::to_string(static_cast<unsigned char>(c));
            return false;
        }
    }
    return true;
}

}  // namespace

bool tokenizeToc(const std::string& text, std::vector<TocToken>& out, int& line, std::string& what) {
    return Tokenizer(text, out).run(line, what);
}

}  // namespace virtual_drive
