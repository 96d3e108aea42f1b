// The compact containers of the deck model: the list of element texts, which keeps texts
// of plain numbers as numbers, and the group that may view a block's number list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/converter.h"

namespace {

// Every form a text may take next to the plain one: each must come back byte for byte.
const std::vector<std::string> kTextForms = {
    "5,1,20405,3",                                               // plain numbers
    "0",                                                         // a lone zero is plain
    "4294967295,0,7",                                            // the largest plain number
    "4294967296,1",                                              // one more: kept as text
    "12345678901,2",                                             // eleven digits
    "007,1,2",                                                   // leading zeros
    "1,02",                                                      //
    "+1,2",                                                      // signs
    "-1,2",                                                      //
    "1, 2, 3",                                                   // blanks
    " 9,1",                                                      //
    "1,,2",                                                      // an empty field
    "1,2,",                                                      //
    ",",                                                         //
    "",                                                          // an empty text
    "1E3,2",                                                     // not a number
    "1.0,2",                                                     //
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21",     // the most fields
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22",  // one too many
};

// The texts of a list, through both ways of reading them.
void expect_texts(const TextList& list, const std::vector<std::string>& texts) {
    ASSERT_EQ(list.size(), texts.size());
    std::string joined, expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(std::string(list[i]), texts[i]) << "text " << i;
        list.append_to(joined, i);
        joined += '\n';
        expected += texts[i] + '\n';
    }
    EXPECT_EQ(joined, expected);
}

// Texts in a sequence that changes form and field count often and runs over many
// chunks: number k of count.
std::vector<std::string> mixed_texts(std::size_t count, std::size_t seed) {
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t pick = (k * 2654435761u + seed) >> 7;
        if (pick % 5 == 0) {
            texts.push_back(kTextForms[pick % kTextForms.size()]);
            continue;
        }
        std::string text = std::to_string(k + seed);
        const std::size_t fields = pick % 3 == 0 ? 4 : 10;
        for (std::size_t f = 0; f < fields; ++f) text += "," + std::to_string((k * 7 + f) % 100000);
        texts.push_back(text);
    }
    return texts;
}

TEST(TextList, EveryTextComesBackAsPushed) {
    TextList list;
    for (const std::string& text : kTextForms) list.push_back(text);
    expect_texts(list, kTextForms);

    // Pushed as fields, the same texts.
    TextList by_fields;
    for (const std::string& text : kTextForms) {
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = text.find(',', start);
            fields.push_back(std::string_view(text).substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        by_fields.push_fields(fields.data(), fields.size());
    }
    expect_texts(by_fields, kTextForms);

    // No fields and no numbers: the empty text.
    TextList empty_texts;
    empty_texts.push_fields(nullptr, 0);
    empty_texts.push_numbers(nullptr, 0);
    empty_texts.push_back("1,2");
    expect_texts(empty_texts, {"", "", "1,2"});

    // A text read from the list stays valid while the list is still used.
    const TextList::Text first = list[0];
    list.push_back("1,2,3");
    EXPECT_EQ(first, "5,1,20405,3");
}

TEST(TextList, LongMixedListsJoinedKeepEveryText) {
    const std::vector<std::string> a = mixed_texts(60000, 0);
    const std::vector<std::string> b = mixed_texts(30000, 99);
    TextList first, second;
    // A planned chunk smaller than the texts need: the list grows past it.
    second.reserve(1000, 11, 4096);
    for (const std::string& text : a) first.push_back(text);
    for (const std::string& text : b) second.push_back(text);
    expect_texts(first, a);

    const TextList copy = first;
    first.append(std::move(second));
    EXPECT_TRUE(second.empty());
    std::vector<std::string> both = a;
    both.insert(both.end(), b.begin(), b.end());
    expect_texts(first, both);
    expect_texts(copy, a);

    // Lists of texts only and of numbers only, joined both ways.
    TextList texts_only, numbers_only;
    texts_only.push_back("1, 2");
    numbers_only.push_back("3,4");
    TextList joined;
    joined.append(std::move(texts_only));
    joined.append(std::move(numbers_only));
    joined.push_back("5, 6");
    expect_texts(joined, {"1, 2", "3,4", "5, 6"});
    TextList more_texts;
    more_texts.push_back("7, 8");
    more_texts.push_back("9,10");
    joined.append(std::move(more_texts));
    expect_texts(joined, {"1, 2", "3,4", "5, 6", "7, 8", "9,10"});
}

TEST(Group, ViewOfABlockReadsItsNumbersAndCopiesBeforeAChange) {
    const NumberList block = {4, 8, 15, 16, 23, 42};
    Group viewing;
    viewing.push_int(1);
    viewing.borrow(block);
    ASSERT_TRUE(viewing.borrowed());
    ASSERT_EQ(viewing.size(), block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_FALSE(viewing.is_text(i));
        EXPECT_EQ(viewing.integer(i), block[i]);
        EXPECT_EQ(viewing[i], Member{block[i]});
    }

    // Joined into another group: the numbers, in order.
    Group other;
    other.push_text("SET");
    other.append(viewing);
    ASSERT_EQ(other.size(), 7u);
    EXPECT_EQ(other[0], Member{std::string("SET")});
    EXPECT_EQ(other[6], Member{std::int64_t{42}});

    // A change takes a copy first: the block stays as it is.
    Group changed = viewing;
    changed.push_text("NAME");
    EXPECT_FALSE(changed.borrowed());
    ASSERT_EQ(changed.size(), 7u);
    EXPECT_EQ(changed[5], Member{std::int64_t{42}});
    EXPECT_EQ(changed[6], Member{std::string("NAME")});
    EXPECT_EQ(block, (NumberList{4, 8, 15, 16, 23, 42}));
    EXPECT_EQ(viewing.size(), block.size());

    viewing.clear();
    EXPECT_TRUE(viewing.empty());
    EXPECT_FALSE(viewing.borrowed());
}

// A long element block (read on several threads) of lines in every form: each
// element's text is the one the deck writes, reordered for ten nodes, and the block's
// groups hold its numbers.
TEST(TextList, LongElementBlockKeepsEveryFormOfItsLines) {
    const int n = 40000;
    std::string deck = "*NODE, NSET=NALL\n1, 0, 0, 0\n2, 1, 0, 0\n";
    deck += "*ELEMENT, TYPE=C3D10, ELSET=EALL\n";
    std::vector<std::string> expected;
    const int order[11] = {0, 1, 2, 3, 4, 6, 7, 5, 8, 9, 10};
    for (int e = 1; e <= n; ++e) {
        std::vector<std::string> fields{std::to_string(e)};
        for (int k = 0; k < 10; ++k) fields.push_back(std::to_string((e * 31 + k) % 5000000));
        switch (e % 7) {
            case 1:
                fields[3] = "0" + fields[3];
                break;  // leading zero
            case 2:
                fields[5] = "+" + fields[5];
                break;  // sign
            case 3:
                fields[2] = " " + fields[2];
                break;  // blank
            case 4:
                fields[9] = "4294967296";
                break;  // beyond 32 bits
            default:
                break;
        }
        std::string line, text;
        for (int k = 0; k < 11; ++k) {
            line += (k ? "," : "") + fields[k];
            text += (k ? "," : "") + fields[order[k]];
        }
        deck += line + "\n";
        expected.push_back(text);
    }
    CONVERTER m;
    DeckLines lines;
    lines.append(deck, "deck.inp", -1);
    m.main_process(lines);
    ASSERT_EQ(m.elems.size(), 1u);
    expect_texts(m.elems[0], expected);
    ASSERT_EQ(m.egrp.size(), 1u);
    ASSERT_EQ(m.egrp[0].size(), static_cast<std::size_t>(n));
    EXPECT_EQ(m.egrp[0].integer(n - 1), n);
    EXPECT_EQ(m.ngrp.at(0).size(), 2u);
}

}  // namespace
