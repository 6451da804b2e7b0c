#pragma once
// One command parameter (catalog data plus three value slots) and the ordered
// list of one command's parameters, readable and writable as one comma text.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TOdrParam {
public:
    // Catalog data, filled by the catalog module.
    QString sParamOwnCmd;
    QString sParamType;
    QString sParamName;
    QString sParamCaption;
    QString sParamCaptionEn;
    QString sParamHint;
    QString sParamOptional;
    // The three value slots: -1 default, 0 read from the device, 1 typed by the user.
    QString sParamDef;
    QString sParamQueried;
    QString sParamChanged;

    // -1, 0, 1 address a slot; any other index reads the default.
    QString GetByIndex(int index) const;
    // -1, 0, 1 assign a slot; any other index changes nothing.
    void SetByIndex(int index, const QString &text);
    bool bIsChanged() const { return sParamQueried != sParamChanged; }
};

class TOdrParams {
public:
    TOdrParams() = default;
    TOdrParams(const TOdrParams &) = delete;
    TOdrParams &operator=(const TOdrParams &) = delete;

    TOdrParam *Add();
    TOdrParam *GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    void Clear() { FItems.clear(); }

    // Comma text of one slot over all parameters.
    QString GetByIndex(int index) const;
    // Splits the text and stores piece i into slot `index` of parameter i.
    void SetByIndex(int index, const QString &text);

    QString sParamsDef() const { return GetByIndex(-1); }
    QString sParamsQueried() const { return GetByIndex(0); }
    QString sParamsChanged() const { return GetByIndex(1); }
    void SetParamsDef(const QString &t) { SetByIndex(-1, t); }
    void SetParamsQueried(const QString &t) { SetByIndex(0, t); }
    void SetParamsChanged(const QString &t) { SetByIndex(1, t); }

    bool bIsParamsChanged() const;

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};

// The comma-text rules shared by replies, set commands and the list above.
QString CommaTextJoin(const QStringList &values);
QStringList CommaTextSplit(const QString &text);
// Comma text as a list editor reads its items: commas and blanks (codes 1-32)
// separate items, an item in double quotes may hold either ("" is one quote),
// a NUL ends the text.
QStringList CommaTextItems(const QString &text);
