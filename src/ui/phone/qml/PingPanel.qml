import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Palmdeck.Phone

// Live reachability, a line a second: the PC itself from this phone, anything else from the PC.
Rectangle {
    id: panel
    objectName: "pingPanel"
    required property ClientSettingsScreenState home
    property real maxHeight: 800
    property alias tool: ping
    signal closeRequested()
    color: "#F215151F"
    radius: 16
    readonly property real visibleHeight: Math.max(0, maxHeight - Qt.inputMethod.keyboardRectangle.height)
    implicitHeight: Math.min(visibleHeight, Math.max(visibleHeight * 0.8, 220))

    PingToolState {
        id: ping
        serverIp: panel.home ? panel.home.serverIp : ""
        platform: panel.home ? panel.home.serverPlatform : ""
        filePort: panel.home ? panel.home.filePort : 52005
        commandPort: panel.home ? panel.home.commandPort : 52006
        discoveryPort: panel.home ? panel.home.discoveryPort : 52004
        onScrollToEnd: Qt.callLater(panel.scrollToEnd)
        onHideKeyboard: Qt.inputMethod.hide()
    }
    function scrollToEnd() {
        if (outputView.visible) outputFlick.contentY = Math.max(0, outputFlick.contentHeight - outputFlick.height)
    }

    ColumnLayout {
        anchors { fill: parent; margins: 12 }
        spacing: 8
        RowLayout {
            Label { text: "⏱"; color: "#F48FB1" }
            Label { text: "Ping"; color: "white"; font.bold: true; Layout.fillWidth: true }
            ToolButton { objectName: "pingClear"; text: "Clear"; visible: ping.output !== ""; ToolTip.text: "Clear"; onClicked: ping.clear() }
            ToolButton { objectName: "pingClose"; text: "✕"; onClicked: panel.closeRequested() }
        }
        ListView {
            objectName: "pingChips"
            Layout.fillWidth: true
            implicitHeight: 32
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: ping.presets
            delegate: AbstractButton {
                id: chip
                required property string modelData
                text: modelData
                enabled: !ping.running
                opacity: enabled ? 1 : 0.45
                implicitHeight: 30
                implicitWidth: chipLabel.implicitWidth + 20
                background: Rectangle { radius: 15; color: chip.down ? "#3A3A58" : "#22223A"; border.color: "#33FFFFFF" }
                contentItem: Label { id: chipLabel; text: chip.text; color: "#C8CCE0"; font.family: "monospace"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                onClicked: ping.startWith(modelData)
            }
        }
        RowLayout {
            spacing: 8
            Rectangle {
                radius: 12
                color: ping.usesMobile ? "#1B3A2E" : "#1E2A44"
                implicitHeight: 24
                implicitWidth: badge.implicitWidth + 16
                Label {
                    id: badge
                    objectName: "pingBadge"
                    anchors.centerIn: parent
                    text: ping.usesMobile ? "📱 runs on Mobile" : "🖥 runs on PC"
                    color: "white"
                    font.pixelSize: 12
                }
            }
            Label {
                objectName: "pingActivity"
                visible: ping.running
                text: ping.stopping ? "stopping…" : "pinging…"
                color: "#9AA0B4"
                font.pixelSize: 12
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 10
            color: "#0B0B12"
            Label {
                anchors.centerIn: parent
                visible: ping.output === ""
                horizontalAlignment: Text.AlignHCenter
                width: parent.width - 24
                wrapMode: Text.Wrap
                text: ping.error !== "" ? ping.error
                                        : "Ping the connected PC from this phone,\nor any other address from the PC itself.\nReplies stream here every second."
                color: "#9AA0B4"
            }
            ScrollView {
                id: outputView
                anchors { fill: parent; margins: 6 }
                visible: ping.output !== ""
                Flickable {
                    id: outputFlick
                    contentWidth: width
                    contentHeight: outputText.implicitHeight
                    clip: true
                    TextEdit {
                        id: outputText
                        objectName: "pingOutput"
                        width: outputFlick.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        text: ping.output
                        color: "#E0E0E0"
                        font.family: "monospace"
                        font.pixelSize: 12
                    }
                }
            }
        }
        RowLayout {
            TextField {
                objectName: "pingTarget"
                Layout.fillWidth: true
                enabled: !ping.running
                placeholderText: "IP address or hostname"
                font.family: "monospace"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                text: ping.target
                onTextEdited: ping.target = text
                onAccepted: ping.toggle()
            }
            Item {
                implicitWidth: 44; implicitHeight: 44
                Button {
                    objectName: "pingToggle"
                    anchors.fill: parent
                    visible: !ping.stopping
                    text: ping.running ? "■" : "▶"
                    onClicked: ping.toggle()
                }
                BusyIndicator { anchors.fill: parent; visible: ping.stopping; running: ping.stopping }
            }
        }
    }
}
