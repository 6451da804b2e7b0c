#pragma once
// A section of the settings file described by one table of keys: each row
// says where the value lives, its key, its default and how it is saved, and
// the section's load and save walk the table. A settings class derives from
// TIniSection<itself> and supplies the table as a static Items().

#include "support/uIniFile.h"

#include <QString>
#include <QVariant>

#include <span>
#include <variant>

// How a key goes back to the file.
enum class TIniSave {
    Field,   // the field's value
    Never,   // read only: a value put there by hand stays as it is
    Program, // the program's current switch (FnProgram), not what was read
};

template <class TOwner>
struct TrIniItem {
    const QString &sSection;
    const char *sKey;
    // The field; its type is the key's kind: text, integer (decimal or hex
    // with "$"/"0x"), or a flag (an integer, true when not 0).
    std::variant<QString TOwner::*, int TOwner::*, bool TOwner::*> pField;
    // The value when the key is missing or unreadable; a function because some
    // defaults are program switches read at load time.
    QVariant (*FnDefault)();
    TIniSave eSave = TIniSave::Field;
    QVariant (*FnProgram)() = nullptr;
};

template <class TOwner>
class TIniSection {
public:
    // Null Ini: nothing happens.
    void LoadSettings(const TIniFile *Ini)
    {
        if (!Ini)
            return;
        auto &self = static_cast<TOwner &>(*this);
        for (const TrIniItem<TOwner> &it : TOwner::Items()) {
            const QString key = QString::fromLatin1(it.sKey);
            const QVariant def = it.FnDefault();
            std::visit(
                [&](auto field) {
                    using T = std::remove_reference_t<decltype(self.*field)>;
                    if constexpr (std::is_same_v<T, QString>)
                        self.*field = Ini->ReadString(it.sSection, key, def.toString());
                    else if constexpr (std::is_same_v<T, bool>)
                        self.*field = Ini->ReadBool(it.sSection, key, def.toBool());
                    else
                        self.*field = Ini->ReadInteger(it.sSection, key, def.toInt());
                },
                it.pField);
        }
    }

    void SaveSettings(TIniFile *Ini) const
    {
        if (!Ini)
            return;
        const auto &self = static_cast<const TOwner &>(*this);
        for (const TrIniItem<TOwner> &it : TOwner::Items()) {
            if (it.eSave == TIniSave::Never)
                continue;
            const QString key = QString::fromLatin1(it.sKey);
            std::visit(
                [&](auto field) {
                    using T = std::remove_cvref_t<decltype(self.*field)>;
                    const QVariant program = it.eSave == TIniSave::Program ? it.FnProgram() : QVariant();
                    if constexpr (std::is_same_v<T, QString>)
                        Ini->WriteString(it.sSection, key, program.isValid() ? program.toString() : self.*field);
                    else if constexpr (std::is_same_v<T, bool>)
                        Ini->WriteBool(it.sSection, key, program.isValid() ? program.toBool() : self.*field);
                    else
                        Ini->WriteInteger(it.sSection, key, program.isValid() ? program.toInt() : self.*field);
                },
                it.pField);
        }
    }

    // Missing file or section: defaults. Returns false when the file exists
    // but cannot be read (the defaults are then in place).
    bool LoadFromFile(const QString &FileName)
    {
        const TIniFile ini(FileName);
        LoadSettings(&ini);
        return ini.LoadError().isEmpty();
    }

    // Throws EInOutError when the file cannot be written.
    void SaveToFile(const QString &FileName) const
    {
        TIniFile ini(FileName);
        SaveSettings(&ini);
        ini.UpdateFile();
    }
};
