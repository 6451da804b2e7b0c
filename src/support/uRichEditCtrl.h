#pragma once
// The coloured log writer. It decorates each message with an optional header
// line (kind, who, date, time, data form), picks colour and weight by the kind of
// line, marks header lines and hands the finished lines to a sink. One lock per writer keeps
// the header and message of one call together; writers sharing a sink have
// separate locks, so a sink must accept calls from several threads.
//
// The writer knows nothing about widgets: the main window gives it a sink that
// delivers to its rich-text view on the GUI thread, the command-line front end a
// TAnsiStreamSink, tests a TRecordingSink.

#include <QList>
#include <QMutex>
#include <QString>

#include <cstdio>
#include <memory>

enum TeLineType { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };
enum TeHeadType { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };
enum THexAscType { haHex, haAsc, haUnknow };

// A set of TeHeadType, bit n for the value n.
class TsetHeadType {
public:
    constexpr TsetHeadType() = default;
    constexpr TsetHeadType(std::initializer_list<TeHeadType> items)
    {
        for (TeHeadType t : items)
            FBits = static_cast<unsigned char>(FBits | (1u << t));
    }
    constexpr bool Has(TeHeadType t) const { return (FBits >> t) & 1u; }
    constexpr unsigned char Bits() const { return FBits; }
    friend constexpr bool operator==(TsetHeadType, TsetHeadType) = default;

private:
    unsigned char FBits = 0;
};

// The program's default header filter.
inline constexpr TsetHeadType gDefHeadFilter{htLineType, htHexAscType, htWhois, htTime};

// Colours by role; a view maps them to its palette.
enum class TLogColor { WindowText, Blue, Green, Red };

// One finished line as a view shows it.
struct TrLogLine {
    QString sText;
    TLogColor Color = TLogColor::WindowText;
    // A header line (kind, who, time) rather than a message: views show it
    // smaller. Fonts are the view's choice, not the writer's.
    bool bHead = false;
    bool bBold = false;
    friend bool operator==(const TrLogLine &, const TrLogLine &) = default;
};

// Where a writer's lines go. AddLines receives the lines of one call (header and
// message) together; it may be called from any thread.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void AddLines(const QList<TrLogLine> &lines) = 0;
    // Number of lines the view holds, and emptying it (the writer empties a view
    // that has grown past TRichEditCtrl::kMaxViewLines). Sinks that keep nothing
    // (a terminal) report 0.
    virtual qint64 LineCount() const { return 0; }
    virtual void Clear() {}
};

// Writes lines to a C stream, colouring messages with ANSI escapes when asked.
class TAnsiStreamSink : public ILogSink {
public:
    explicit TAnsiStreamSink(std::FILE *stream, bool bColour);
    void AddLines(const QList<TrLogLine> &lines) override;

private:
    QMutex FLock;
    std::FILE *FStream;
    bool FbColour;
};

// Keeps every line in memory; for tests and for anything that wants the text back.
class TRecordingSink : public ILogSink {
public:
    void AddLines(const QList<TrLogLine> &lines) override;
    qint64 LineCount() const override;
    void Clear() override;
    QList<TrLogLine> Lines() const;
    // The calls as they arrived, each a list of lines.
    QList<QList<TrLogLine>> Calls() const;

private:
    mutable QMutex FLock;
    QList<QList<TrLogLine>> FCalls;
    qint64 FLineCount = 0;
};

class TRichEditCtrl {
public:
    // A view holding more lines than this is emptied before the next line.
    static constexpr qint64 kMaxViewLines = 16777215;

    TRichEditCtrl(std::shared_ptr<ILogSink> AOwner, const QString &aWhois);
    TRichEditCtrl(const TRichEditCtrl &) = delete;
    TRichEditCtrl &operator=(const TRichEditCtrl &) = delete;

    void AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                 THexAscType aHat, const QString &asMd);
    void AddTx(const QString &sStr, THexAscType aHat = haHex, const QString &asMd = QString());
    void AddRxOk(const QString &sStr, THexAscType aHat = haHex, const QString &asMd = QString());
    void AddWarn(const QString &sStr, const QString &aTmpWhois = QString(), const QString &asMd = QString());
    void AddHint(const QString &sStr, const QString &aTmpWhois = QString(), const QString &asMd = QString());
    void AddOk(const QString &sStr, const QString &aTmpWhois = QString(), const QString &asMd = QString());

    // Properties. Set them before the writer is shared between threads.
    TsetHeadType HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    QString Whois;
    THexAscType DataHexAscType = haHex;
    bool bIsScrollCaret = true;

    const std::shared_ptr<ILogSink> &Sink() const { return FEdt; }

    // The parts of a header line; exposed for the views that show it.
    static QString LineTypeName(TeLineType t);
    static QString HexAscMark(THexAscType t);
    static TLogColor LineColor(TeLineType t);
    static bool LineBold(TeLineType t);
    // True for the kinds that carry raw traffic, hidden while gbShowStream is off.
    static bool IsStreamLine(TeLineType t);

private:
    void AddOwnLine(const QString &sStr, TeLineType t, const QString &aTmpWhois, const QString &asMd);

    std::shared_ptr<ILogSink> FEdt;
    QMutex FLock;
};
