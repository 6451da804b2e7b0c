#pragma once
// Checks a catalog the way the program will use it, for whoever maintains
// catalogs: every category, command, parameter and action row that the grid
// or the query orders cannot use, or would show other than intended.

#include <QList>
#include <QString>
#include <QStringList>

class TDmDatabase;

// The three editor kinds the grid fills with choices and a value.
extern const QString gsEditorCombo; // "TcxComboBoxProperties"
extern const QString gsEditorRadio; // "TcxRadioGroupProperties"
extern const QString gsEditorText;  // "TcxTextEditProperties"

// Grid rows and action buttons are named from catalog names: only letters and
// decimal digits (of any script) and "_" may occur, and the name is not empty.
bool IsValidRowName(const QString &AsName);

// The choices a parameter's editor offers: a list editor reads its options as
// comma text (commas and blanks separate items, double quotes enclose one), a
// radio group splits at commas and blanks; other kinds offer none.
QStringList ParamChoices(const QString &AsParamType, const QString &AsOptional);

enum TCatalogSeverity {
    csError,  // the program cannot use the row, or shows it elsewhere than meant
    csWarning // usable, but probably not what the maintainer wants
};

struct TCatalogIssue {
    TCatalogSeverity severity = csError;
    QString sTable;   // category, cmd, param, perform, or the file itself
    QString sRow;     // the row's key: category name, command word, "CMD.param", action name
    QString sProblem; // one sentence
};

// Reads every table of the catalog (nothing is written). Tables that cannot
// be read are reported as issues, not thrown.
QList<TCatalogIssue> CheckCatalog(TDmDatabase &ADb);
