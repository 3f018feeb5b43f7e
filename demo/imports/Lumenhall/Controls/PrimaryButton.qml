import QtQuick 2.15
import Lumenhall.Theme 1.0

// The orange call-to-action button of Lumenhall's screens.
Rectangle {
    id: button
    property alias text: label.text
    signal clicked()

    implicitWidth: label.implicitWidth + 40
    implicitHeight: 40
    radius: Theme.radius
    color: area.containsMouse ? Theme.primaryHover : Theme.primary

    Text {
        id: label
        anchors.centerIn: parent
        color: "#ffffff"
        font.pixelSize: 16
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
