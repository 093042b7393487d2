#pragma once
// The editor's in-memory trace: the milestones of a run as "label - value"
// lines, kept in memory and shown to nobody unless a fatal error occurs; then
// reportError lets the user save them or search the maker's knowledge base.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

class QBuffer;

class ZvTrace {
public:
    ZvTrace();
    ~ZvTrace();
    ZvTrace(const ZvTrace&) = delete;
    ZvTrace& operator=(const ZvTrace&) = delete;

    // Appends label, " - ", the value's text form and "\n" (texts as they
    // are, numbers in decimal).
    void put(const char* label, const QVariant& value);
    void put(const char* label, const char* text);
    // Appends the address in the "%p" form: "0x" and lower-case hex digits.
    void put(const char* label, void* pointer);

    // Writes every line recorded so far to the file at path and closes the
    // trace (later entries are not recorded). A file that cannot be opened
    // leaves the trace open and prints one line to standard error.
    void saveToFile(const QString& path);

    // Shows the modal fatal-error box ("Error Code: N" with Dump Trace,
    // Search Knowledge Base and Cancel) and carries out the user's choice.
    void reportError(int code, const QString& mainText, const QString& detail);

    // Everything recorded so far (empty once the trace was saved and closed).
    QByteArray contents() const;

    // The knowledge-base search page for a query text.
    static QUrl knowledgeBaseUrl(const QString& query);

private:
    void append(const char* label, const QByteArray& value);

    QBuffer* buffer;
};

// The process-wide trace, created first and deleted last by main.
extern ZvTrace* gZvTrace_p;
