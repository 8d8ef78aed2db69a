import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Palmdeck.Phone

// The full-screen trackpad: touch surface, top bar, gesture hints, mouse buttons, volume
// popup and the feedback badge.
Item {
    id: screen
    objectName: "trackpadScreen"
    required property ClientSettingsScreenState home
    signal closed()

    property bool dimmed: false
    property bool muted: !home.soundEnabled
    property real volume: 0.5
    property bool showVolume: false
    property string feedbackText: ""
    property bool leaving: false
    property string activeTool: ""

    KeyToolsModel { id: keyTools; session: screen.home }
    // The screen stays on and the system bars stay hidden while the trackpad is shown.
    ScreenHold { objectName: "screenHold"; window: screen.Window.window; active: true }

    function leave() {
        if (leaving) return
        leaving = true
        surface.leave()
        leaveTimer.start()
    }
    Timer { id: leaveTimer; interval: 250; onTriggered: screen.closed() }

    function showFeedback(text) {
        feedbackText = text
        badgeAnim.restart()
    }

    Rectangle {
        anchors.fill: parent
        color: screen.dimmed ? "black" : "#07070F"
        Behavior on color { ColorAnimation { duration: 400 } }
    }

    TrackpadSurface {
        id: surface
        objectName: "surface"
        anchors.fill: parent
        session: screen.home
        dimmed: screen.dimmed
        toolOpen: screen.activeTool !== ""
        onFeedback: text => screen.showFeedback(text)
    }

    // Top bar.
    RowLayout {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        opacity: screen.dimmed ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 300 } }
        spacing: 6
        component BarButton: AbstractButton {
            id: b
            property string glyph
            implicitWidth: 38; implicitHeight: 38
            background: Rectangle { radius: 10; color: b.down ? "#33FFFFFF" : "#1AFFFFFF" }
            contentItem: Label { text: b.glyph; color: "#8CFFFFFF"; font.pixelSize: 17; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        }
        BarButton { objectName: "backButton"; glyph: "←"; onClicked: screen.leave() }
        Label {
            objectName: "title"
            Layout.fillWidth: true
            text: "🖥  " + (screen.home.serverName !== "" ? screen.home.serverName : "Connected")
            color: "white"; font.bold: true; elide: Text.ElideRight; maximumLineCount: 1
        }
        BarButton { objectName: "toolboxButton"; glyph: "▦"; onClicked: toolbox.open() }
        BarButton { objectName: "volumeButton"; glyph: screen.muted ? "🔇" : (screen.volume >= 0.4 ? "🔊" : "🔈")
            onClicked: { screen.showVolume = !screen.showVolume; if (screen.showVolume) volumeTimer.restart() }
            onPressAndHold: {
                screen.muted = !screen.muted
                screen.home.setSoundVolume(screen.volume, !screen.muted)
            }
        }
        BarButton { objectName: "dimButton"; glyph: "☀"; onClicked: { screen.dimmed = !screen.dimmed; screen.showFeedback(screen.dimmed ? "Screen Dimmed" : "Screen On") } }
    }

    // Volume popup.
    Rectangle {
        objectName: "volumePopup"
        visible: screen.showVolume
        anchors { right: parent.right; top: parent.top; rightMargin: 16; topMargin: 56 }
        width: 200; height: 90; radius: 14; color: "#E61C1C2E"
        MouseArea { anchors.fill: parent }  // touches stay on the card
        ColumnLayout {
            anchors.fill: parent; anchors.margins: 12
            RowLayout {
                Label { text: volumeSlider.value === 0 ? "🔇" : (volumeSlider.value >= 0.4 ? "🔊" : "🔈"); color: "white" }
                Label { text: "Volume"; color: "white"; Layout.fillWidth: true }
                Label { text: Math.round(volumeSlider.value * 100) + "%"; color: "white" }
            }
            Slider {
                id: volumeSlider
                Layout.fillWidth: true
                from: 0; to: 1
                value: screen.muted ? 0 : screen.volume
                onMoved: {
                    screen.volume = value
                    screen.muted = value === 0
                    screen.home.setSoundVolume(value, value > 0)
                    volumeTimer.restart()
                }
            }
        }
    }
    Timer { id: volumeTimer; interval: 3000; onTriggered: screen.showVolume = false }

    // Feedback badge.
    Rectangle {
        objectName: "feedbackBadge"
        anchors.centerIn: parent
        visible: screen.feedbackText !== ""
        opacity: 0
        radius: height / 2
        width: badgeLabel.implicitWidth + 40; height: badgeLabel.implicitHeight + 20
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: surface.dragLocked ? "#FF9800" : "#2962FF" }
            GradientStop { position: 1; color: surface.dragLocked ? "#FF5722" : "#00B4D8" }
        }
        Label { id: badgeLabel; anchors.centerIn: parent; text: screen.feedbackText; color: "white"; font.bold: true }
        SequentialAnimation on opacity {
            id: badgeAnim
            running: false
            NumberAnimation { from: 0; to: 1; duration: 600; easing.type: Easing.OutCubic }
            PauseAnimation { duration: 500 }
            NumberAnimation { from: 1; to: 0; duration: 600; easing.type: Easing.OutCubic }
        }
    }

    // Hints and mouse buttons.
    ColumnLayout {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8; bottomMargin: 16 }
        opacity: screen.dimmed ? 0 : 0.45
        Behavior on opacity { NumberAnimation { duration: 300 } }
        spacing: 8
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [["1 finger", "move"], ["tap", "click"], ["2×tap+hold", "drag"], ["2 fingers", "scroll"]]
                Rectangle {
                    required property var modelData
                    radius: 10; color: "#22FFFFFF"
                    width: chip.implicitWidth + 16; height: chip.implicitHeight + 8
                    Label {
                        id: chip; anchors.centerIn: parent; font.pixelSize: 10; textFormat: Text.StyledText
                        text: "<b><font color='white'>" + modelData[0] + "</font></b>&nbsp;&nbsp;<font color='#80FFFFFF'>" + modelData[1] + "</font>"
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 92
            color: "#15151F"
            border.color: "#22FFFFFF"
            RowLayout {
                anchors.fill: parent; anchors.margins: 6; spacing: 4
                component MouseButton: AbstractButton {
                    id: mb
                    property string glyph
                    Layout.fillWidth: true; Layout.fillHeight: true; Layout.preferredWidth: 1
                    background: Rectangle { radius: 8; color: mb.down ? "#33FFFFFF" : "#1AFFFFFF" }
                    contentItem: Column {
                        spacing: 4
                        Label { anchors.horizontalCenter: parent.horizontalCenter; text: mb.glyph; color: "white"; font.pixelSize: 20 }
                        Label { anchors.horizontalCenter: parent.horizontalCenter; text: mb.text; color: "white" }
                    }
                }
                MouseButton { objectName: "leftButton"; text: "Left"; glyph: "☝"; onClicked: surface.click("left") }
                AbstractButton {
                    objectName: "wheelButton"
                    Layout.preferredWidth: 30; Layout.fillHeight: true
                    background: Rectangle {
                        radius: 15; color: "#1AFFFFFF"
                        Column {
                            anchors.centerIn: parent; spacing: 5
                            Rectangle { width: 14; height: 1; color: "#66FFFFFF" }
                            Repeater { model: 3; Rectangle { width: 4; height: 4; radius: 2; color: "#99FFFFFF"; anchors.horizontalCenter: parent.horizontalCenter } }
                            Rectangle { width: 14; height: 1; color: "#66FFFFFF" }
                        }
                    }
                    onClicked: surface.click("middle")
                }
                MouseButton { objectName: "rightButton"; text: "Right"; glyph: "✌"; onClicked: surface.click("right") }
            }
        }
    }

    // Tools.
    ToolboxSheet {
        id: toolbox
        width: screen.width
        onPicked: tool => { toolbox.close(); screen.activeTool = tool }
    }
    Loader {
        id: toolHost
        objectName: "toolHost"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        active: screen.activeTool !== ""
        sourceComponent: screen.activeTool === "systemKeyboard" ? systemKeyboardPanel
                       : screen.activeTool === "keyboard" ? fullKeyboardPanel
                       : screen.activeTool === "volume" ? volumePanel
                       : screen.activeTool === "files" ? filesPanel
                       : screen.activeTool === "terminal" ? terminalPanel
                       : screen.activeTool === "ping" ? pingPanel : null
    }
    Component { id: systemKeyboardPanel; SystemKeyboardPanel { tools: keyTools; onCloseRequested: screen.activeTool = "" } }
    Component { id: fullKeyboardPanel; FullKeyboardPanel { tools: keyTools; onCloseRequested: screen.activeTool = "" } }
    Component { id: volumePanel; VolumePanel { tools: keyTools; onCloseRequested: screen.activeTool = "" } }
    Component { id: filesPanel; FilesPanel { home: screen.home; maxHeight: screen.height; onCloseRequested: screen.activeTool = "" } }
    Component { id: terminalPanel; TerminalPanel { home: screen.home; maxHeight: screen.height; onCloseRequested: screen.activeTool = "" } }
    Component { id: pingPanel; PingPanel { home: screen.home; maxHeight: screen.height; onCloseRequested: screen.activeTool = "" } }

    Component.onCompleted: volume = home.soundVolume
}
