import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Palmdeck.Phone

// One shell command at a time on the PC; its whole output when it has finished.
Rectangle {
    id: panel
    objectName: "terminalPanel"
    required property ClientSettingsScreenState home
    property real maxHeight: 800
    property alias tool: terminal
    signal closeRequested()
    color: "#F215151F"
    radius: 16
    // 80 % of what the soft keyboard leaves visible, at least 220 when that much is visible.
    readonly property real visibleHeight: Math.max(0, maxHeight - Qt.inputMethod.keyboardRectangle.height)
    implicitHeight: Math.min(visibleHeight, Math.max(visibleHeight * 0.8, 220))

    TerminalToolState {
        id: terminal
        serverIp: panel.home ? panel.home.serverIp : ""
        platform: panel.home ? panel.home.serverPlatform : ""
        filePort: panel.home ? panel.home.filePort : 52005
        commandPort: panel.home ? panel.home.commandPort : 52006
        discoveryPort: panel.home ? panel.home.discoveryPort : 52004
        onScrollToEnd: Qt.callLater(panel.scrollToEnd)
        onHideKeyboard: Qt.inputMethod.hide()
        Component.onCompleted: open()
    }
    function scrollToEnd() {
        if (outputView.visible) outputFlick.contentY = Math.max(0, outputFlick.contentHeight - outputFlick.height)
    }
    function runField() {
        if (terminal.run(input.text)) input.clear()
    }

    component Chip: AbstractButton {
        id: chip
        property bool bright: false
        enabled: !terminal.running
        implicitHeight: 30
        implicitWidth: chipLabel.implicitWidth + 20
        opacity: enabled ? 1 : 0.45
        background: Rectangle { radius: 15; color: chip.down ? "#3A3A58" : (chip.bright ? "#2E3B55" : "#22223A"); border.color: chip.bright ? "#00B4D8" : "#33FFFFFF" }
        contentItem: Label { id: chipLabel; text: chip.text; color: chip.bright ? "white" : "#C8CCE0"; font.family: "monospace"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        onClicked: panel.runCommand(text)
    }
    function runCommand(text) { terminal.run(text) }

    ColumnLayout {
        anchors { fill: parent; margins: 12 }
        spacing: 8
        RowLayout {
            Label { text: ">_"; color: "#69F0AE"; font.family: "monospace"; font.bold: true }
            Label { text: "Terminal"; color: "white"; font.bold: true }
            Label { text: "(on PC)"; color: "#9AA0B4"; font.pixelSize: 12; Layout.fillWidth: true }
            ToolButton { objectName: "terminalClear"; text: "Clear"; visible: terminal.output !== ""; ToolTip.text: "Clear"; onClicked: terminal.clear() }
            ToolButton { objectName: "terminalClose"; text: "✕"; onClicked: panel.closeRequested() }
        }
        ListView {
            objectName: "terminalChips"
            Layout.fillWidth: true
            implicitHeight: 32
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: terminal.recent.length > 0 ? terminal.presets.concat(["·"]).concat(terminal.recent) : terminal.presets
            delegate: Loader {
                id: slot
                required property string modelData
                required property int index
                sourceComponent: slot.index === terminal.presets.length ? dot : chipComponent
                Component { id: dot; Label { text: "·"; color: "#9AA0B4"; height: 30; verticalAlignment: Text.AlignVCenter } }
                Component { id: chipComponent; Chip { text: slot.modelData; bright: slot.index > terminal.presets.length } }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 10
            color: "#0B0B12"
            Label {
                anchors.centerIn: parent
                visible: terminal.output === ""
                horizontalAlignment: Text.AlignHCenter
                text: terminal.error !== "" ? terminal.error : "Type a command above.\nOutput from your PC shows here."
                color: "#9AA0B4"
                wrapMode: Text.Wrap
                width: parent.width - 24
            }
            ScrollView {
                id: outputView
                anchors { fill: parent; margins: 6 }
                visible: terminal.output !== ""
                Flickable {
                    id: outputFlick
                    contentWidth: width
                    contentHeight: outputText.implicitHeight
                    clip: true
                    TextEdit {
                        id: outputText
                        objectName: "terminalOutput"
                        width: outputFlick.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        text: terminal.output
                        color: "#E0E0E0"
                        font.family: "monospace"
                        font.pixelSize: 12
                    }
                }
            }
        }
        RowLayout {
            TextField {
                id: input
                objectName: "terminalInput"
                Layout.fillWidth: true
                enabled: !terminal.running
                placeholderText: "Command  (e.g. " + (terminal.presets.length ? terminal.presets[0] : "ipconfig") + ")"
                font.family: "monospace"
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onAccepted: panel.runField()
            }
            Item {
                implicitWidth: 44; implicitHeight: 44
                Button { objectName: "terminalRun"; anchors.fill: parent; visible: !terminal.running; text: "▶"; onClicked: panel.runField() }
                BusyIndicator { anchors.fill: parent; visible: terminal.running; running: terminal.running }
            }
        }
    }
}
