import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Palmdeck.Phone

// Types on the PC with the phone's own keyboard: what is added to the field is sent,
// what is removed is sent as Backspace.
Rectangle {
    id: panel
    objectName: "systemKeyboardPanel"
    required property KeyToolsModel tools
    signal closeRequested()
    color: "#EE15151F"
    radius: 16
    implicitHeight: column.implicitHeight + 24

    component SpecialKey: Button {
        property string key
        font.pixelSize: 13
        flat: true
        background: Rectangle { radius: 8; color: parent.down ? "#44FFFFFF" : "#22FFFFFF" }
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8
        RowLayout {
            Label { text: "⌨"; color: "#00B4D8"; font.pixelSize: 18 }
            Label { text: "System Keyboard"; color: "white"; font.bold: true; Layout.fillWidth: true }
            ToolButton {
                objectName: "clearField"
                text: "⌧"
                ToolTip.visible: hovered; ToolTip.text: "Clear local field"
                onClicked: { panel.tools.clearField(); field.text = "" }
            }
            ToolButton { text: "✕"; onClicked: panel.closeRequested() }
        }
        ScrollView {
            Layout.fillWidth: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            Row {
                spacing: 8
                SpecialKey { text: "Tab"; onClicked: panel.tools.special("tab", field.text) }
                SpecialKey { text: "Esc"; onClicked: panel.tools.special("escape", field.text) }
                SpecialKey { objectName: "enterKey"; text: "Enter"; onClicked: field.text = panel.tools.special("enter", field.text) }
                SpecialKey { text: "⌫"; onClicked: field.text = panel.tools.special("backspace", field.text) }
                Item { width: 12; height: 1 }
                Repeater {
                    model: [["↑", "up"], ["↓", "down"], ["←", "left"], ["→", "right"]]
                    SpecialKey { required property var modelData; text: modelData[0]; onClicked: panel.tools.special(modelData[1], field.text) }
                }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            Row {
                spacing: 8
                Repeater {
                    model: [["Ctrl", "ctrl"], ["Alt", "alt"], ["Shift", "shift"], ["Win/Cmd", "meta"]]
                    SpecialKey { required property var modelData; text: modelData[0]; onClicked: panel.tools.special(modelData[1], field.text) }
                }
                Item { width: 12; height: 1 }
                Repeater {
                    model: 12
                    SpecialKey { required property int index; text: "F" + (index + 1); onClicked: panel.tools.special("f" + (index + 1), field.text) }
                }
            }
        }
        TextArea {
            id: field
            objectName: "keyboardField"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(2, Math.min(5, lineCount)) * 20 + 20
            placeholderText: "Type here — text goes to your PC\nTry: ! @ # $ % ? (shifted symbols)"
            wrapMode: TextEdit.Wrap
            color: "white"
            background: Rectangle { radius: 10; color: "#22FFFFFF" }
            onTextChanged: panel.tools.textChanged(text)
            Component.onCompleted: forceActiveFocus()
        }
    }
}
