import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Palmdeck.Phone

// The PC's master volume and media keys.
Rectangle {
    id: panel
    objectName: "volumePanel"
    required property KeyToolsModel tools
    signal closeRequested()
    color: "#EE15151F"
    radius: 16
    implicitHeight: column.implicitHeight + 24

    component VolumeButton: AbstractButton {
        id: vb
        property string glyph
        property color fill: "#2A2A40"
        property int longPressSteps: 0
        implicitWidth: 88; implicitHeight: 88
        background: Rectangle { radius: 18; color: vb.down ? Qt.lighter(vb.fill, 1.3) : vb.fill }
        contentItem: Column {
            spacing: 4
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: vb.glyph; color: "white"; font.pixelSize: 28 }
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: vb.text; color: "white" }
        }
    }
    component MediaButton: AbstractButton {
        id: mb
        property string glyph
        property bool primary: false
        implicitWidth: primary ? 60 : 48; implicitHeight: implicitWidth
        background: Rectangle {
            radius: width / 2
            color: mb.primary ? "#00B4D8" : "#2A2A40"
            border.color: mb.primary ? "transparent" : "#44FFFFFF"
        }
        contentItem: Label { text: mb.glyph; color: "white"; font.pixelSize: mb.primary ? 30 : 22; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12
        RowLayout {
            Label { text: "🔊"; color: "#00B4D8" }
            Label { text: "PC Volume"; color: "white"; font.bold: true; Layout.fillWidth: true }
            ToolButton { text: "✕"; onClicked: panel.closeRequested() }
        }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 20
            VolumeButton { objectName: "volDown"; text: "Vol \u2212"; glyph: "🔉"; onClicked: panel.tools.bumpVolume(-1); onPressAndHold: panel.tools.bumpVolume(-5) }
            VolumeButton { objectName: "mute"; text: "Mute"; glyph: "🔇"; fill: "#1A1A2A"; onClicked: panel.tools.sendMedia("volumemute") }
            VolumeButton { objectName: "volUp"; text: "Vol +"; glyph: "🔊"; onClicked: panel.tools.bumpVolume(1); onPressAndHold: panel.tools.bumpVolume(5) }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: "#2A2A40" }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 16
            MediaButton { objectName: "mediaPrev"; glyph: "⏮"; anchors.verticalCenter: parent.verticalCenter; onClicked: panel.tools.sendMedia("mediaprev") }
            MediaButton { objectName: "mediaPlay"; glyph: "⏯"; primary: true; onClicked: panel.tools.sendMedia("mediaplay") }
            MediaButton { objectName: "mediaNext"; glyph: "⏭"; anchors.verticalCenter: parent.verticalCenter; onClicked: panel.tools.sendMedia("medianext") }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Long-press Vol +/\u2212 to change by 5 steps"; color: "#9AA0B4"; font.pixelSize: 12
        }
    }
}
