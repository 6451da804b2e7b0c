// The one field splitter: each option against the same texts, so a change to
// one rule shows up exactly where the presets part ways.
#include "comm/uParseImpl.h"
#include "model/uFieldSplit.h"
#include "model/uParam.h"
#include "support/uPublic.h"

#include <QtTest>

// Registers TrSplitRules with Qt's meta-type system, which QTest::addColumn<TrSplitRules> and
// QFETCH need in order to store the rules in a data row.
Q_DECLARE_METATYPE(TrSplitRules)

namespace {

// The options one at a time away from the list-editor rules.
constexpr TrSplitRules kItems = kCommaItemRules;
// Each constant below differs from kItems in one field. The rows that use them show that the
// second field turns quote grouping on, the third trims and splits on blanks, and the fourth ends
// the text at a NUL.
constexpr TrSplitRules kNoQuotes{QLatin1Char(','), false, true, true};
// Blanks are neither a separator nor trimmed here, so only the comma splits.
constexpr TrSplitRules kBlanksKept{QLatin1Char(','), true, false, true};
// A NUL is an ordinary character here instead of the end of the text.
constexpr TrSplitRules kNulKept{QLatin1Char(','), true, true, false};
// Only the delimiter changes: a comma becomes a plain character inside a field.
constexpr TrSplitRules kSemicolon{QLatin1Char(';'), true, true, true};

} // namespace

class TestFieldSplit : public QObject {
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void presetsAreTheNamedFunctions_data();
    void presetsAreTheNamedFunctions();
    void valueListRoundTrip_data();
    void valueListRoundTrip();
};

// Every row runs the same FieldSplit, so a rule that changes shows up only in the rows whose
// preset depends on it.
void TestFieldSplit::options_data()
{
    QTest::addColumn<TrSplitRules>("rules");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    const QString quotedBlank = QStringLiteral("\"No parity\", Odd");
    // The explicit length is needed because a length-less constructor would stop at the embedded
    // NUL. "a\0b",c is 7 characters.
    const QString nulInQuotes = QString::fromLatin1("\"a\0b\",c", 7);
    // a,b\0,c is 6 characters, with the NUL directly after b.
    const QString nulAfter = QString::fromLatin1("a,b\0,c", 6);

    // Quotes
    QTest::newRow("quotes group") << kItems << quotedBlank << QStringList{"No parity", "Odd"};
    // With quotes off, the quote marks stay in the fields, and the blank inside "No parity" splits
    // it into two words.
    QTest::newRow("quotes off: plain characters") << kNoQuotes << quotedBlank << QStringList{"\"No", "parity\"", "Odd"};
    QTest::newRow("doubled quote is one") << kItems << "\"a\"\"b\",c" << QStringList{"a\"b", "c"};
    QTest::newRow("unclosed quote runs to the end") << kItems << "a,\"b, c" << QStringList{"a", "b, c"};
    // A closing quote ends the field, so the text straight after it starts a new field rather than
    // joining ab.
    QTest::newRow("text after closing quote is a field") << kItems << "\"ab\"cd,e" << QStringList{"ab", "cd", "e"};
    QTest::newRow("empty quotes are one empty field") << kItems << "\"\"" << QStringList{""};

    // Blanks
    QTest::newRow("blanks separate and trim") << kItems << "  a b ,\tc \r\n" << QStringList{"a", "b", "c"};
    QTest::newRow("blanks kept as they are") << kBlanksKept << "  a b ,\tc \r\n" << QStringList{"  a b ", "\tc \r\n"};
    QTest::newRow("only blanks: nothing") << kItems << " \r\n\t" << QStringList{};
    QTest::newRow("only blanks kept: one field") << kBlanksKept << " \r\n" << QStringList{" \r\n"};
    // This contrasts with "a," below: a delimiter followed only by blanks yields no trailing
    // field, while a bare trailing delimiter yields an empty one.
    QTest::newRow("blank after last delimiter: no field") << kItems << "a, " << QStringList{"a"};
    QTest::newRow("blank after last delimiter kept") << kBlanksKept << "a, " << QStringList{"a", " "};

    // Empty fields
    QTest::newRow("empty") << kItems << "" << QStringList{};
    // Empty fields between delimiters survive whether blanks are trimmed or kept.
    QTest::newRow("empty middle") << kItems << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("empty middle, blanks kept") << kBlanksKept << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("leading delimiter") << kItems << ",a" << QStringList{"", "a"};
    QTest::newRow("trailing delimiter") << kItems << "a," << QStringList{"a", ""};
    // A lone delimiter gives two empty fields, while empty text gives none.
    QTest::newRow("lone delimiter") << kBlanksKept << "," << QStringList{"", ""};

    // NUL
    QTest::newRow("NUL ends the text") << kItems << nulAfter << QStringList{"a", "b"};
    // The NUL ends the text even inside an open quote, so c is never reached.
    QTest::newRow("NUL ends inside quotes too") << kItems << nulInQuotes << QStringList{"a"};
    // The kept NUL stays inside its field: "b\0" is 2 characters long.
    QTest::newRow("NUL kept") << kNulKept << nulAfter << QStringList{"a", QString::fromLatin1("b\0", 2), "c"};

    // Delimiter
    QTest::newRow("other delimiter") << kSemicolon << "a;b,c; d" << QStringList{"a", "b,c", "d"};
    // The trailing blank is trimmed away, so the last field is "1" and not "1 ".
    QTest::newRow("dotted words") << PlainWordRules(QLatin1Char('.')) << "10.0.0.1 " << QStringList{"10", "0", "0", "1"};
}

void TestFieldSplit::options()
{
    QFETCH(TrSplitRules, rules);
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(FieldSplit(text, rules), fields);
}

void TestFieldSplit::presetsAreTheNamedFunctions_data()
{
    QTest::addColumn<QString>("text");
    // Each row exercises one point where the presets differ: a quoted blank, line ends, a NUL
    // inside quotes, a doubled quote with empty fields, and dots with a blank.
    QTest::newRow("quoted blank") << "\"No parity\", Odd,";
    QTest::newRow("blanks and line end") << " 1 , 2\r\n";
    QTest::newRow("NUL") << QString::fromLatin1("x,\"y\0z\",w", 9);
    QTest::newRow("doubled quote") << "\"a\"\"b\"cd,,";
    QTest::newRow("dots") << "1.2. 3";
}

// The old names stay for their callers and must stay exactly their preset.
void TestFieldSplit::presetsAreTheNamedFunctions()
{
    QFETCH(QString, text);
    // CommaTextSplit must equal the value-list preset, CommaTextItems and SplitSearchFields the
    // comma-item preset, and SplitStr the plain-word preset for any delimiter.
    QCOMPARE(CommaTextSplit(text), FieldSplit(text, kValueListRules));
    QCOMPARE(CommaTextItems(text), FieldSplit(text, kCommaItemRules));
    QCOMPARE(TMultiOrderParse::SplitSearchFields(text), FieldSplit(text, kCommaItemRules));
    QCOMPARE(SplitStr(text, QLatin1Char('.')), FieldSplit(text, PlainWordRules(QLatin1Char('.'))));
    QCOMPARE(SplitStr(text, QLatin1Char(',')), FieldSplit(text, PlainWordRules(QLatin1Char(','))));
}

void TestFieldSplit::valueListRoundTrip_data()
{
    QTest::addColumn<QStringList>("values");
    // These values hold exactly what trimming, quote handling or splitting could lose: outer
    // blanks, quotes, commas, line ends and empty strings.
    QTest::newRow("blanks inside and around") << QStringList{" a ", "b c", ""};
    QTest::newRow("quotes and commas") << QStringList{"x,\"y\"", ",", "\"\""};
    QTest::newRow("line ends") << QStringList{"1\r\n", "\t"};
    QTest::newRow("one empty") << QStringList{""};
}

// The value-list rules read back whatever CommaTextJoin writes.
void TestFieldSplit::valueListRoundTrip()
{
    QFETCH(QStringList, values);
    // The "one empty" row shows that a single empty value survives the trip, while empty text
    // under kItems splits to nothing.
    QCOMPARE(FieldSplit(CommaTextJoin(values), kValueListRules), values);
}

QTEST_GUILESS_MAIN(TestFieldSplit)
#include "test_fieldsplit.moc"
