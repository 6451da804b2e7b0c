#pragma once
// The send box's history: every text sent, newest last, at most 500, kept in a
// file between runs. Up in the box's first line recalls an older text, Down in
// its last line a newer one; past the newest the text being typed comes back.

#include <QObject>
#include <QStringList>

class QPlainTextEdit;

class TSendHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 500;

    // AsFile: where the history is kept (JSON); empty keeps it in memory only.
    TSendHistory(QPlainTextEdit *ABox, const QString &AsFile, QObject *AParent = nullptr);

    // A text was sent: it becomes the newest entry (a repeat of the newest is
    // not added twice) and the file is rewritten. False with the reason when
    // the file cannot be written.
    bool Add(const QString &AsText, QString *AsError = nullptr);
    const QStringList &Entries() const { return FEntries; }
    // Steps through the history: -1 older, +1 newer. False at either end.
    bool Step(int AiDir);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Load();
    void ShowText(const QString &AsText);

    QPlainTextEdit *FBox;
    QString FFile;
    QStringList FEntries;
    int FiPos = 0;     // FEntries.size(): the draft
    QString FDraft;
};
