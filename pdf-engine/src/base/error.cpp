/*
 * Searches and joins the context chain of an Error, and turns errno values into German texts. The
 * two halves meet in the callers: code that sees a system call fail looks up the reason here and
 * puts the text into an Error, whose chain can later be tested for one message or flattened for a
 * log line. The chain is read from front to back, which is outermost to innermost. The table is
 * constant and nothing here keeps state, so the lookup needs no lock.
 */
#include "engine/error.hpp"

#include <cerrno>

namespace engine {

// Compares whole messages at every level of the chain. A reason formatted into a longer message is
// therefore not found: after read_regular_file fails on a folder, the chain holds the single text
// "Datei nicht lesbar: ist ein Ordner", and asking for "ist ein Ordner" gives false. It would be
// found if the outer text had been added with context().
bool Error::has_message(std::string_view text) const {
    for (const auto &m : chain_)
        if (m == text)
            return true;
    return false;
}

std::string Error::full_text() const {
    std::string out;
    for (const auto &m : chain_) {
        // The separator depends on what has been written so far, not on the position in the chain.
        // The texts "a", "b", "c" give "a: b: c"; an empty outermost text leaves no leading
        // separator, while an empty one in the middle gives "a: : c".
        if (!out.empty())
            out += ": ";
        out += m;
    }
    return out;
}

namespace {

// One row of the table, matched by the symbolic errno constant, so the numbers stay the platform's
// own. On Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so those names are
// covered without rows of their own.
struct ErrnoText {
    int err;
    // Points to a string literal, which lives as long as the program. Callers place it after a
    // prefix and a colon, so it carries no final full stop.
    const char *text;
};

// Every reason a file operation can give, from the local disk to a network share or a removable
// medium; the C library would say them in English whatever the user's language.
constexpr ErrnoText kErrnoTexts[] = {
    {EPERM, "Vorgang nicht erlaubt"},
    {ENOENT, "Datei oder Ordner nicht gefunden"},
    {ESRCH, "Prozess nicht gefunden"},
    {EINTR, "Unterbrochen"},
    {EIO, "Ein-/Ausgabefehler"},
    {ENXIO, "Gerät oder Adresse nicht vorhanden"},
    {E2BIG, "Argumentliste zu lang"},
    {ENOEXEC, "Kein ausführbares Programm"},
    {EBADF, "Ungültiger Dateideskriptor"},
    {ECHILD, "Kein Kindprozess"},
    {EAGAIN, "Vorübergehend nicht verfügbar, bitte erneut versuchen"},
    {ENOMEM, "Nicht genügend Arbeitsspeicher"},
    {EACCES, "Keine Berechtigung"},
    {EFAULT, "Ungültige Adresse"},
    {ENOTBLK, "Kein Blockgerät"},
    {EBUSY, "Gerät oder Datei wird gerade verwendet"},
    {EEXIST, "Datei existiert bereits"},
    {EXDEV, "Nicht über Dateisystemgrenzen hinweg möglich"},
    {ENODEV, "Gerät nicht vorhanden"},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
    {EISDIR, "ist ein Ordner"},
    {EINVAL, "Ungültiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ENOTTY, "Für diese Art Datei nicht möglich"},
    {ETXTBSY, "Datei wird gerade als Programm ausgeführt"},
    {EFBIG, "Datei zu groß"},
    {ENOSPC, "Kein Speicherplatz auf dem Gerät"},
    {ESPIPE, "Datenstrom erlaubt kein Springen"},
    {EROFS, "Dateisystem ist nur lesbar"},
    {EMLINK, "Zu viele Verknüpfungen"},
    {EPIPE, "Gegenseite hat die Verbindung geschlossen"},
    {EDOM, "Wert außerhalb des Definitionsbereichs"},
    {ERANGE, "Wert außerhalb des Wertebereichs"},
    {EDEADLK, "Verklemmung bei Dateisperre vermieden"},
    {ENAMETOOLONG, "Dateiname zu lang"},
    {ENOLCK, "Keine Dateisperren verfügbar"},
    {ENOSYS, "Funktion nicht verfügbar"},
    {ENOTEMPTY, "Ordner ist nicht leer"},
    {ELOOP, "Zu viele Ebenen symbolischer Verknüpfungen"},
    {ENOMSG, "Keine Nachricht des gewünschten Typs"},
    {EIDRM, "Kennung entfernt"},
    {ENOSTR, "Gerät ist kein Datenstrom"},
    {ENODATA, "Keine Daten verfügbar"},
    {ETIME, "Zeitgeber abgelaufen"},
    {ENOSR, "Keine Datenstrom-Ressourcen"},
    {EREMOTE, "Objekt liegt auf einem entfernten Rechner"},
    {ENOLINK, "Verbindung wurde getrennt"},
    {EPROTO, "Protokollfehler"},
    {EMULTIHOP, "Mehrfachsprung versucht"},
    {EBADMSG, "Ungültige Nachricht"},
    {EOVERFLOW, "Wert zu groß für den Datentyp"},
    {EILSEQ, "Ungültiges oder unvollständiges Zeichen"},
    {EUSERS, "Zu viele Benutzer"},
    {ENOTSOCK, "Kein Socket"},
    {EDESTADDRREQ, "Zieladresse erforderlich"},
    {EMSGSIZE, "Nachricht zu lang"},
    {EPROTOTYPE, "Falscher Protokolltyp"},
    {ENOPROTOOPT, "Protokolloption nicht verfügbar"},
    {EPROTONOSUPPORT, "Protokoll nicht unterstützt"},
    {EOPNOTSUPP, "Vorgang nicht unterstützt"},
    {EAFNOSUPPORT, "Adressfamilie nicht unterstützt"},
    {EADDRINUSE, "Adresse wird bereits verwendet"},
    {EADDRNOTAVAIL, "Adresse nicht verfügbar"},
    {ENETDOWN, "Netzwerk ist nicht verfügbar"},
    {ENETUNREACH, "Netzwerk nicht erreichbar"},
    {ENETRESET, "Netzwerk hat die Verbindung zurückgesetzt"},
    {ECONNABORTED, "Verbindung abgebrochen"},
    {ECONNRESET, "Verbindung von der Gegenseite zurückgesetzt"},
    {ENOBUFS, "Kein Pufferspeicher verfügbar"},
    {EISCONN, "Bereits verbunden"},
    {ENOTCONN, "Nicht verbunden"},
    {ESHUTDOWN, "Verbindung bereits beendet"},
    {ETIMEDOUT, "Zeitüberschreitung"},
    {ECONNREFUSED, "Verbindung abgelehnt"},
    {EHOSTDOWN, "Rechner ist nicht erreichbar (ausgeschaltet)"},
    {EHOSTUNREACH, "Rechner nicht erreichbar"},
    {EALREADY, "Vorgang läuft bereits"},
    {EINPROGRESS, "Vorgang läuft noch"},
    {ESTALE, "Dateiverweis ist veraltet (Netzlaufwerk)"},
    {EUCLEAN, "Dateisystem muss geprüft werden"},
    {EREMOTEIO, "Ein-/Ausgabefehler auf dem entfernten Gerät"},
    {EDQUOT, "Speicherplatz-Kontingent überschritten"},
    {ENOMEDIUM, "Kein Datenträger eingelegt"},
    {EMEDIUMTYPE, "Falscher Datenträgertyp"},
    {ECANCELED, "Vorgang abgebrochen"},
    {ENOKEY, "Schlüssel nicht verfügbar"},
    {EKEYEXPIRED, "Schlüssel abgelaufen"},
    {EKEYREVOKED, "Schlüssel widerrufen"},
    {EKEYREJECTED, "Schlüssel abgelehnt"},
    {EOWNERDEAD, "Besitzer der Sperre beendet"},
    {ENOTRECOVERABLE, "Zustand nicht wiederherstellbar"},
    {ERFKILL, "Durch Funkschalter gesperrt"},
    {EHWPOISON, "Speicherseite mit Hardwarefehler"},
};

} // namespace

// Scans the table from the top and returns a copy of the first match. The caller passes an errno
// saved right after the failing call, since a later close may overwrite it. ENOENT gives "Datei
// oder Ordner nicht gefunden"; a number without a row, such as 9999 or 0, gives "Systemfehler
// 9999" or "Systemfehler 0".
std::string system_error_text(int err) {
    for (const auto &e : kErrnoTexts)
        if (e.err == err)
            return e.text;
    // The rest are not reasons a file operation gives; still no English text.
    return fmt::format("Systemfehler {}", err);
}

} // namespace engine
