import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Palmdeck.Phone

// A full PC keyboard: one-shot Ctrl/Alt/Win/Shift, the Fn latch of the top row. Rows wider
// than the screen's 14 units are scaled to fit; order and relative widths stay.
Rectangle {
    id: panel
    objectName: "fullKeyboardPanel"
    required property KeyToolsModel tools
    signal closeRequested()
    color: "#EE15151F"
    radius: 16
    implicitHeight: column.implicitHeight + 16
    readonly property real unit: (width - 32) / 14

    // A key: [label, units, kind, name]; kind "key" sends name (or the lower-cased label),
    // "mod" arms a modifier.
    function rows() {
        const letters = (s) => s.split(" ").map(c => [c, 1, "key", c.toLowerCase()])
        return [
            ["`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "="].map(c => [c, 1, "key", c])
                .concat([["⌫", 2, "key", "backspace"]]),
            [["Tab", 1.5, "key", "tab"]].concat(letters("Q W E R T Y U I O P [ ] \\")),
            [["Caps", 1.8, "key", "capslock"]].concat(letters("A S D F G H J K L ; '")).concat([["↵", 1.7, "key", "enter"]]),
            [["Shift", 2.3, "mod", "shift"]].concat(letters("Z X C V B N M , . /")).concat([["Shift", 1.7, "mod", "shift"]]),
            [["Ctrl", 1.5, "mod", "ctrl"], ["Win", 1.2, "mod", "win"], ["Alt", 1.2, "mod", "alt"], ["Space", 4.4, "key", "space"],
             ["Alt", 1.2, "mod", "alt"], ["←", 1, "key", "left"], ["↑↓", 1, "key", "up"], ["→", 1, "key", "right"], ["Fn", 1.4, "mod", "fn"]]
        ]
    }
    function armedFlag(name) {
        return name === "shift" ? tools.shift : name === "ctrl" ? tools.ctrl : name === "alt" ? tools.alt
             : name === "win" ? tools.win : name === "fn" ? tools.fn : false
    }

    component KeyCap: AbstractButton {
        id: cap
        property string label
        property bool dim: false
        property bool lit: false
        property color litColor: "#00B4D8"
        implicitHeight: 36
        background: Rectangle {
            radius: 6
            color: cap.lit ? cap.litColor : (cap.down ? "#55FFFFFF" : (cap.dim ? "#1AFFFFFF" : "#2EFFFFFF"))
        }
        contentItem: Label {
            text: cap.label; color: cap.dim ? "#AAFFFFFF" : "white"
            font.pixelSize: cap.label.length < 4 ? 11 : 9
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
        }
    }

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 8 }
        spacing: 5
        RowLayout {
            x: 16; width: parent.width - 32
            Label { text: "⌗"; color: "#00B4D8" }
            Label { text: "Full Keyboard"; color: "white"; font.bold: true }
            Repeater {
                model: panel.tools.armed
                Rectangle {
                    required property string modelData
                    radius: 4; border.color: "#00B4D8"; color: "transparent"
                    implicitWidth: badge.implicitWidth + 10; implicitHeight: badge.implicitHeight + 4
                    Label { id: badge; anchors.centerIn: parent; text: modelData; color: "#00B4D8"; font.pixelSize: 10 }
                }
            }
            Item { Layout.fillWidth: true }
            ToolButton { text: "✕"; onClicked: panel.closeRequested() }
        }
        // Top row: navigation keys, or F1..F12 with Fn.
        Row {
            x: 16; spacing: 3
            Repeater {
                model: panel.tools.topRow
                KeyCap {
                    required property string modelData
                    objectName: "top:" + modelData
                    width: (panel.width - 32) / 12 - 3
                    label: modelData; dim: true
                    visible: modelData !== ""
                    onClicked: panel.tools.tap(panel.tools.keyNameFor(modelData))
                }
            }
        }
        Repeater {
            model: panel.rows()
            Row {
                id: keyRow
                required property var modelData
                readonly property real units: modelData.reduce((sum, k) => sum + k[1], 0)
                readonly property real scale: Math.min(1, 14 / units)
                x: 16; spacing: 3
                Repeater {
                    model: keyRow.modelData
                    KeyCap {
                        required property var modelData
                        objectName: "key:" + modelData[3]
                        width: modelData[1] * panel.unit * keyRow.scale - 3
                        label: modelData[0].length === 1 && /[a-zA-Z]/.test(modelData[0])
                               ? (panel.tools.shift ? modelData[0].toUpperCase() : modelData[0].toLowerCase()) : modelData[0]
                        lit: modelData[2] === "mod" && panel.armedFlag(modelData[3])
                        litColor: modelData[3] === "fn" ? "#2E9E5B" : "#00B4D8"
                        onClicked: modelData[2] === "mod" ? panel.tools.toggleMod(modelData[3]) : panel.tools.tap(modelData[3])
                    }
                }
            }
        }
        Item { width: 1; height: 8 }
    }
    Component.onCompleted: tools.resetKeyboard()
}
