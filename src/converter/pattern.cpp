/*
 * Finds the leftmost place where a small pattern matches a text. Each call of find_pattern has
 * compile turn the pattern into tokens, then tries start positions from left to right with
 * match_at, which walks the tokens once and does not go back.
 */
#include "converter/pattern.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Token {
    enum Kind { Literal, Class, GroupOpen, GroupClose } kind = Literal;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;
    char quantifier = 0;  // 0, '*' or '+'

    bool accepts(char c) const {
        if (kind == Literal) return c == literal;
        bool in = false;
        // A single character is a range with equal ends. Without ranges, "[]" accepts nothing and
        // "[^]" accepts any character.
        for (auto [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
        return negated ? !in : in;
    }
};

std::vector<Token> compile(std::string_view p) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < p.size(); ++i) {
        Token t;
        char c = p[i];
        if (c == '(') {
            t.kind = Token::GroupOpen;
        } else if (c == ')') {
            t.kind = Token::GroupClose;
        } else if (c == '\\' && i + 1 < p.size() && p[i + 1] == 'd') {
            t.kind = Token::Class;
            t.ranges.push_back({'0', '9'});
            ++i;
        } else if (c == '[') {
            t.kind = Token::Class;
            std::size_t j = i + 1;
            if (j < p.size() && p[j] == '^') {
                t.negated = true;
                ++j;
            }
            while (j < p.size() && p[j] != ']') {
                // A '-' makes a range only between two characters; in "[a-]" it stands for itself.
                if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
                    t.ranges.push_back({p[j], p[j + 2]});
                    j += 3;
                } else {
                    t.ranges.push_back({p[j], p[j]});
                    ++j;
                }
            }
            if (j >= p.size()) throw std::invalid_argument("unclosed class in pattern");
            // Leaves i on the ']' so that the quantifier is looked for right behind the class.
            i = j;
        } else {
            t.literal = c;
        }
        // A '*' or '+' after a parenthesis is not taken here and becomes a literal of its own.
        if ((t.kind == Token::Literal || t.kind == Token::Class) && i + 1 < p.size() &&
            (p[i + 1] == '*' || p[i + 1] == '+')) {
            t.quantifier = p[++i];
        }
        tokens.push_back(t);
    }
    return tokens;
}

// For "NSET=([^,]*)" on "NSET=N1,X" from 0, the group spans 5 to 7 and the match ends at 7. Group
// tokens note the position without using up a character.
std::optional<PatternMatch> match_at(const std::vector<Token>& tokens, std::string_view text,
                                     std::size_t start) {
    PatternMatch m;
    m.begin = start;
    std::size_t pos = start;
    for (const Token& t : tokens) {
        if (t.kind == Token::GroupOpen) {
            m.group_begin = pos;
            continue;
        }
        if (t.kind == Token::GroupClose) {
            m.group_end = pos;
            continue;
        }
        if (t.quantifier == 0) {
            if (pos >= text.size() || !t.accepts(text[pos])) return std::nullopt;
            ++pos;
            continue;
        }
        // Takes the longest run and gives nothing back, so "a*a" does not match "aa".
        std::size_t run = pos;
        while (run < text.size() && t.accepts(text[run])) ++run;
        if (t.quantifier == '+' && run == pos) return std::nullopt;
        pos = run;
    }
    m.end = pos;
    return m;
}

}  // namespace

std::optional<PatternMatch> find_pattern(std::string_view pattern, std::string_view text) {
    std::vector<Token> tokens = compile(pattern);
    // A literal first token lets the search skip ahead to its occurrences.
    char first = (!tokens.empty() && tokens[0].kind == Token::Literal && tokens[0].quantifier == 0)
                     ? tokens[0].literal
                     : 0;
    // The position behind the last character is tried too, so a pattern that can match nothing
    // also succeeds on an empty text.
    for (std::size_t start = 0; start <= text.size(); ++start) {
        if (first) {
            std::size_t hit = text.find(first, start);
            if (hit == std::string_view::npos) return std::nullopt;
            // No start before the hit can match. For "S([1-6])" in "SX,S2", the hit at 0 fails on
            // 'X' and the next one, at 3, matches.
            start = hit;
        }
        if (auto m = match_at(tokens, text, start)) return m;
    }
    return std::nullopt;
}
