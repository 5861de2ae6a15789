/*
 * Packs and unpacks style-sheet packages and applies an unpacked sheet to the program's windows.
 * SkinH_AttachRes stores the sheet in a single SkinKeeper and styles the existing windows; the
 * keeper, an event filter on the application, styles others when they are shown. SkinH_DetachEx
 * puts a window on the keeper's exception list, which the next successful attach clears. Both need
 * an application object, because the keeper is created as its child on first use.
 */
#include "platform/qt/skin.h"

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QPointer>
#include <QVector>

#include "platform/length_prefix.h"

namespace xl::skin {
namespace {

constexpr std::string_view kMagic = ".SHE";
// Four magic bytes, one format byte and four length bytes.
constexpr size_t kHeaderSize = 9;
// Style sheets are small; a larger claim is a broken or hostile package.
constexpr size_t kMaxSheet = 4 * 1024 * 1024;

}  // namespace

Bytes MakePackage(std::string_view style_sheet, bool compress) {
    QByteArray payload(style_sheet.data(), static_cast<qsizetype>(style_sheet.size()));
    if (compress) payload = qCompress(payload, 9);
    Bytes out(kMagic);
    out += static_cast<char>(compress ? 1 : 0);
    out += EncodeLength32(static_cast<uint32_t>(payload.size()));
    out.append(payload.constData(), static_cast<size_t>(payload.size()));
    return out;
}

std::optional<std::string> ReadPackage(std::string_view package) {
    if (package.size() < kHeaderSize || package.substr(0, 4) != kMagic) return std::nullopt;
    const auto format = static_cast<unsigned char>(package[4]);
    const size_t length = DecodeLength32(package.substr(5, kLengthPrefixSize));
    // The stated length must equal the rest exactly, so packages cut short or with bytes appended
    // are refused: one of 109 bytes must state 100.
    if (format > 1 || length > kMaxSheet || length != package.size() - kHeaderSize) {
        return std::nullopt;
    }
    const std::string_view payload = package.substr(kHeaderSize);
    if (format == 0) return std::string(payload);
    // qUncompress reads the expected size from the payload's first four bytes; refuse big ones
    // before it allocates.
    if (payload.size() < kLengthPrefixSize || DecodeLength32(payload) > kMaxSheet)
        return std::nullopt;
    const QByteArray sheet =
        qUncompress(reinterpret_cast<const uchar*>(payload.data()), static_cast<qsizetype>(length));
    // qUncompress reports damaged data by an empty array.
    if (sheet.isEmpty()) return std::nullopt;
    return std::string(sheet.constData(), static_cast<size_t>(sheet.size()));
}

}  // namespace xl::skin

namespace xl {
namespace {

// Applies the current sheet to every window as it is shown, unless it was detached.
class SkinKeeper : public QObject {
  public:
    QString sheet;
    // An entry turns null when its window is deleted, so a new window at the same address is not
    // taken for a detached one.
    QVector<QPointer<QWidget>> detached;

    bool IsDetached(const QWidget* w) const {
        for (const auto& d : detached) {
            if (d == w) return true;
        }
        return false;
    }
    void Apply(QWidget* w) const {
        // The comparison spares windows that are hidden and shown again a costly restyle of all
        // their children.
        if (!IsDetached(w) && w->styleSheet() != sheet) w->setStyleSheet(sheet);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Child widgets take the sheet from their window, so only windows get it set.
            if (w->isWindow()) Apply(w);
        }
        // false lets the event travel on to its receiver.
        return false;
    }
};

SkinKeeper* Keeper() {
    // Becomes null when the application object deletes the keeper, so a later application gets a
    // new one.
    static QPointer<SkinKeeper> keeper;
    if (!keeper && qApp) {
        keeper = new SkinKeeper;
        keeper->setParent(qApp);
        qApp->installEventFilter(keeper);
    }
    return keeper;
}

}  // namespace

bool SkinH_AttachRes(const char* data, std::size_t size, const char*, int, int, int) {
    if (data == nullptr) return false;
    const auto sheet = skin::ReadPackage(std::string_view(data, size));
    SkinKeeper* keeper = Keeper();
    if (!sheet || keeper == nullptr) return false;
    keeper->sheet = QString::fromUtf8(sheet->data(), static_cast<qsizetype>(sheet->size()));
    // Must precede the loop, or windows detached earlier would miss the new sheet.
    keeper->detached.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) keeper->Apply(w);
    return true;
}

bool SkinH_DetachEx(QWidget* window) {
    SkinKeeper* keeper = Keeper();
    if (window == nullptr || keeper == nullptr) return false;
    // Without the entry, the window's next Show event would put the sheet back.
    if (!keeper->IsDetached(window)) keeper->detached.push_back(window);
    window->setStyleSheet(QString());
    return true;
}

}  // namespace xl
