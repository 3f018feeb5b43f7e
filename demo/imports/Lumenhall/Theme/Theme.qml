pragma Singleton
import QtQuick 2.15
import "palette.js" as Palette

// Colours and sizes shared by Lumenhall's screens.
QtObject {
    readonly property color primary: Palette.primary
    readonly property color primaryHover: Palette.primaryHover
    readonly property color text: Palette.text
    readonly property color caption: Palette.caption
    readonly property color background: Palette.background
    readonly property int radius: 4
    readonly property int spacing: 12
    readonly property url mark: Qt.resolvedUrl("images/mark.png")
}
