// Names of the rows of parameterised tables. A row's test is named by what
// the row is about (`Table/Suite.Test/3_move_done` rather than `.../3`), so
// a failure names its row and `ctest -R` or `--gtest_filter` finds it.
#ifndef TESTS_SUPPORT_TEST_NAMES_H
#define TESTS_SUPPORT_TEST_NAMES_H

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vyxtest {

// A test name made of the row's index and its label: letters and digits are
// kept, every run of other characters becomes one '_' ("3_open_r_f_vyx_0").
// The index keeps the names of a table apart where labels differ only in
// their punctuation, or rows are added with a label already there.
inline std::string RowName(std::string_view label, size_t index) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// The name generator of a table whose rows gtest prints by a label (PrintTo
// or operator<<, or a plain number or text): the index and the printed label.
struct PrintedName {
    template <class T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return RowName(::testing::PrintToString(info.param), info.index);
    }
};

// The name generator of a table whose rows name themselves in a field: the
// field's text made a name. `vyxtest::FieldName(&Case::name)`.
template <class Row, class Field>
struct FieldNameGen {
    Field Row::*field;
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return RowName(std::string_view(info.param.*field), info.index);
    }
};
template <class Row, class Field>
FieldNameGen<Row, Field> FieldName(Field Row::*field) {
    return {field};
}

}  // namespace vyxtest

#endif
