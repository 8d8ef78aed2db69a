import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The tool picker rising from the bottom: one selection per opening.
Drawer {
    id: sheet
    objectName: "toolbox"
    signal picked(string tool)
    edge: Qt.BottomEdge
    height: content.implicitHeight + 40
    background: Rectangle { color: "#1C1C2E"; radius: 20 }
    property bool chosen: false
    onOpened: chosen = false

    component ToolCell: Item {
        id: cell
        property string glyph
        property string label
        property color base
        property string tool
        Layout.fillWidth: true
        Layout.preferredHeight: 96
        scale: area.pressed ? 0.93 : 1
        Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        // A diagonal gradient: 10 % toward white at the top left, the base colour at 55 %,
        // 30 % toward black at the bottom right.
        Canvas {
            id: tint
            anchors.fill: parent
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const g = ctx.createLinearGradient(0, 0, width, height)
                g.addColorStop(0, Qt.tint(cell.base, "#1AFFFFFF"))
                g.addColorStop(0.55, cell.base)
                g.addColorStop(1, Qt.tint(cell.base, "#4D000000"))
                ctx.fillStyle = g
                ctx.beginPath()
                ctx.roundedRect(0, 0, width, height, 16, 16)
                ctx.fill()
            }
        }
        Column {
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40; height: 40; radius: 10; color: "#33FFFFFF"
                Label { anchors.centerIn: parent; text: cell.glyph; color: "white"; font.pixelSize: 20 }
            }
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: cell.label; color: "white"; font.bold: true }
        }
        MouseArea {
            id: area
            objectName: "cell:" + cell.tool
            anchors.fill: parent
            onClicked: {
                if (sheet.chosen) return
                sheet.chosen = true
                sheet.picked(cell.tool)
            }
        }
    }

    ColumnLayout {
        id: content
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 14
        Rectangle { Layout.alignment: Qt.AlignHCenter; width: 40; height: 4; radius: 2; color: "#55FFFFFF" }
        RowLayout {
            spacing: 10
            Rectangle { width: 10; height: 10; radius: 5; color: "#00B4D8" }
            ColumnLayout {
                spacing: 0
                Label { text: "Tools"; color: "white"; font.bold: true; font.pixelSize: 18 }
                Label { text: "Remote session extras"; color: "#9AA0B4"; font.pixelSize: 12 }
            }
        }
        GridLayout {
            columns: 3
            columnSpacing: 12; rowSpacing: 12
            Layout.fillWidth: true
            ToolCell { glyph: "⌨"; label: "Keyboard"; base: "#2962FF"; tool: "systemKeyboard" }
            ToolCell { glyph: "🔊"; label: "Volume"; base: "#00897B"; tool: "volume" }
            ToolCell { glyph: "📂"; label: "Files"; base: "#EF6C00"; tool: "files" }
            ToolCell { glyph: ">_"; label: "Terminal"; base: "#37474F"; tool: "terminal" }
            ToolCell { glyph: "⏱"; label: "Ping"; base: "#AD1457"; tool: "ping" }
            ToolCell { glyph: "⌘"; label: "PC Keys"; base: "#6A1B9A"; tool: "keyboard" }
        }
    }
}
