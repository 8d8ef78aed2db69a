import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Palmdeck.Phone

// The phone's home: nearby servers, manual and recent connections, speeds, options, help.
Item {
    id: home
    objectName: "homeScreen"
    required property ClientSettingsScreenState model

    readonly property color card: "#1C1C2E"
    readonly property color muted: "#9AA0B4"
    readonly property color cyan: "#00B4D8"
    readonly property color magenta: "#D400BB"
    readonly property color amber: "#C77700"

    component Card: Rectangle {
        Layout.fillWidth: true
        radius: 16
        color: home.card
        implicitHeight: body.implicitHeight + 32
        default property alias content: body.data
        ColumnLayout { id: body; anchors.fill: parent; anchors.margins: 16; spacing: 10 }
    }
    component CardTitle: Label { font.bold: true; font.pixelSize: 17; color: "white" }
    component SpeedCard: Card {
        id: speed
        property string title
        property string word
        property real value
        property real from
        property real to
        property string sliderName
        signal moved(real v)
        RowLayout {
            Layout.fillWidth: true
            CardTitle { text: speed.title; Layout.fillWidth: true }
            Label { text: speed.word; color: home.cyan; font.bold: true }
        }
        Slider {
            objectName: speed.sliderName
            Layout.fillWidth: true
            from: speed.from; to: speed.to; stepSize: 0.1; snapMode: Slider.SnapAlways
            value: speed.value
            Material.accent: home.magenta
            onMoved: speed.moved(Math.round(value * 10) / 10)
        }
        RowLayout {
            Layout.fillWidth: true
            Label { text: "Slow"; color: home.muted; font.pixelSize: 12; Layout.fillWidth: true }
            Label { text: "Fast"; color: home.muted; font.pixelSize: 12 }
        }
    }
    component SwitchRow: RowLayout {
        id: row
        property string glyph
        property string title
        property string subtitle
        property bool checked
        property string switchName
        signal toggled(bool on)
        Layout.fillWidth: true
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 36; Layout.preferredHeight: 36; radius: 10; color: "#2200B4D8"
            Label { anchors.centerIn: parent; text: row.glyph; color: home.cyan; font.pixelSize: 17 }
        }
        ColumnLayout {
            Layout.fillWidth: true; spacing: 2
            Label { text: row.title; color: "white"; font.bold: true }
            Label { text: row.subtitle; color: home.muted; font.pixelSize: 12; wrapMode: Text.Wrap; Layout.fillWidth: true }
        }
        Switch { objectName: row.switchName; checked: row.checked; onToggled: row.toggled(checked) }
    }

    Rectangle { anchors.fill: parent; color: "#0F0F1A" }

    BusyIndicator { anchors.centerIn: parent; visible: !home.model.loaded; running: visible }

    // App bar.
    Rectangle {
        id: appBar
        visible: home.model.loaded
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 60
        color: "#0F0F1A"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16; anchors.rightMargin: 16
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 32; Layout.preferredHeight: 32; radius: 9
                gradient: Gradient {
                    GradientStop { position: 0; color: "#7C4DFF" }
                    GradientStop { position: 1; color: "#00B4D8" }
                }
                Image {
                    anchors.centerIn: parent
                    source: "qrc:/qt/qml/Palmdeck/Phone/images/PD_LOGO.png"
                    sourceSize.width: 24; width: 24; fillMode: Image.PreserveAspectFit
                }
            }
            Label { text: "Palmdeck"; color: "white"; font.pixelSize: 20; font.bold: true; Layout.fillWidth: true }
            Rectangle {
                objectName: "statusChip"
                property string text: home.model.statusText
                radius: 12
                color: Qt.rgba(home.model.statusColor.r, home.model.statusColor.g, home.model.statusColor.b, 0.18)
                implicitWidth: chipRow.implicitWidth + 20
                implicitHeight: 26
                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle { width: 8; height: 8; radius: 4; color: home.model.statusColor; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: home.model.statusText; color: home.model.statusColor; font.pixelSize: 12; font.bold: true }
                }
            }
        }
    }

    ScrollView {
        id: scroller
        visible: home.model.loaded
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }
        contentWidth: availableWidth

        ColumnLayout {
            width: scroller.availableWidth - 32
            x: 16
            spacing: 20

            // Nearby devices.
            Card {
                objectName: "nearbyCard"
                RowLayout {
                    Layout.fillWidth: true
                    CardTitle { text: "Nearby Devices"; Layout.fillWidth: true }
                    ToolButton {
                        text: "⟳"; font.pixelSize: 18
                        ToolTip.visible: hovered; ToolTip.text: "Search again"
                        onClicked: home.model.refreshDiscovery()
                    }
                }
                RowLayout {
                    objectName: "connectionLost"
                    visible: home.model.showConnectionLost
                    Layout.fillWidth: true
                    Label { text: "⚠"; color: "#D64545" }
                    Label { text: "Connection lost"; color: "white"; Layout.fillWidth: true }
                    Button { text: "Reconnect"; onClicked: home.model.connectToServer(home.model.lastIp) }
                }
                GridLayout {
                    id: grid
                    objectName: "serverGrid"
                    visible: home.model.servers.length > 0
                    Layout.fillWidth: true
                    readonly property real available: scroller.availableWidth - 64
                    columns: available >= 640 ? 4 : (available >= 420 ? 3 : 2)
                    columnSpacing: 12; rowSpacing: 12
                    readonly property real tileWidth: (available - (columns - 1) * 12) / columns
                    Repeater {
                        model: home.model.servers
                        Rectangle {
                            required property var modelData
                            objectName: "serverTile"
                            Layout.preferredWidth: grid.tileWidth
                            Layout.preferredHeight: Math.max(112, Math.min(150, 0.75 * grid.tileWidth))
                            radius: 14
                            color: "#25253A"
                            border.color: tileArea.pressed ? home.cyan : "#30304A"
                            ColumnLayout {
                                anchors.fill: parent; anchors.margins: 12; spacing: 4
                                RowLayout {
                                    Label { text: modelData.platform === "macos" ? "💻" : "🖥"; font.pixelSize: 24; color: home.cyan }
                                    Item { Layout.fillWidth: true }
                                    Rectangle { width: 10; height: 10; radius: 5; color: modelData.running ? "#2E9E5B" : home.amber }
                                }
                                Item { Layout.fillHeight: true }
                                Label { text: modelData.name; color: "white"; font.bold: true; elide: Text.ElideRight; Layout.fillWidth: true }
                                RowLayout {
                                    Label { text: modelData.address; color: home.muted; font.pixelSize: 12 }
                                    Label { visible: !modelData.running; text: "  ·  starting…"; color: home.amber; font.pixelSize: 12 }
                                    BusyIndicator { visible: !modelData.running; implicitWidth: 14; implicitHeight: 14; running: visible }
                                }
                            }
                            MouseArea { id: tileArea; anchors.fill: parent; onClicked: home.model.connectToServer(modelData.address) }
                        }
                    }
                }
                ColumnLayout {
                    visible: home.model.servers.length === 0
                    Layout.fillWidth: true
                    Layout.preferredHeight: 84
                    Label { text: "Searching for PD server..."; color: "white"; Layout.alignment: Qt.AlignHCenter }
                    Label {
                        text: home.model.sweepStatus; color: home.muted; font.pixelSize: 11
                        horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; Layout.fillWidth: true
                    }
                }
                ItemDelegate {
                    objectName: "enterManually"
                    visible: !home.model.showManualEntry
                    Layout.fillWidth: true
                    text: "✎  Enter IP Address Manually"
                    onClicked: home.model.showManualEntry = true
                }
            }

            // Manual connection.
            Card {
                objectName: "manualCard"
                visible: home.model.showManualEntry
                CardTitle { text: "Manual Connection" }
                TextField {
                    id: ipField
                    objectName: "ipField"
                    Layout.fillWidth: true
                    placeholderText: "192.168.1.xxx"
                    text: home.model.ipText
                    inputMethodHints: Qt.ImhPreferNumbers
                    validator: RegularExpressionValidator { regularExpression: /[\d.]*/ }
                    enabled: home.model.connectionState !== "connected" && home.model.connectionState !== "connecting"
                    onTextEdited: home.model.ipText = text
                    onAccepted: if (home.model.connectionState !== "connected") home.model.connectTyped()
                    leftPadding: 8
                }
                Button {
                    objectName: "connectButton"
                    Layout.fillWidth: true
                    text: home.model.connectionState === "connected" ? "Disconnect"
                        : (home.model.connectionState === "connecting" ? "Connecting..." : "Connect to Server")
                    highlighted: home.model.connectionState !== "connected"
                    Material.accent: home.magenta
                    onClicked: {
                        if (home.model.connectionState === "connected") home.model.disconnectFromServer()
                        else if (home.model.connectionState !== "connecting") home.model.connectTyped()
                    }
                }
                Label {
                    visible: home.model.connectionState === "connected"
                    text: "Open Trackpad →"; color: home.cyan
                    MouseArea { anchors.fill: parent; onClicked: home.model.openTrackpad() }
                }
            }

            // PC sound.
            Card {
                objectName: "soundCard"
                RowLayout {
                    Label { text: "🔊"; color: home.cyan }
                    CardTitle { text: "Audio Streaming" }
                }
                SwitchRow {
                    glyph: home.model.soundEnabled ? "🔊" : "🔇"
                    title: "Enable Sound"; subtitle: "Stream PC audio"
                    checked: home.model.soundEnabled; switchName: "soundSwitch"
                    onToggled: on => home.model.soundEnabled = on
                }
                ColumnLayout {
                    visible: home.model.soundEnabled
                    Layout.fillWidth: true
                    Label { text: "Volume"; color: home.muted; font.pixelSize: 12 }
                    RowLayout {
                        Layout.fillWidth: true
                        Label { text: "🔈"; color: home.muted }
                        Slider {
                            objectName: "soundVolume"
                            Layout.fillWidth: true
                            from: 0; to: 1; stepSize: 0.05; snapMode: Slider.SnapAlways
                            value: home.model.soundVolume
                            Material.accent: home.magenta
                            onMoved: home.model.soundVolume = Math.round(value * 20) / 20
                        }
                        Label { text: "🔊"; color: home.muted }
                    }
                }
            }

            // Recent connections.
            Card {
                objectName: "recentCard"
                visible: home.model.savedIps.length > 0
                CardTitle { text: "Recent Connections" }
                Repeater {
                    model: home.model.savedIps
                    ItemDelegate {
                        required property string modelData
                        Layout.fillWidth: true
                        contentItem: RowLayout {
                            Label { text: "🖥"; color: home.cyan }
                            ColumnLayout {
                                Layout.fillWidth: true; spacing: 0
                                Label { text: modelData; color: "white" }
                                Label { visible: modelData === home.model.lastIp; text: "Last connected"; color: home.muted; font.pixelSize: 11 }
                            }
                            ToolButton { text: "✕"; onClicked: home.model.removeSavedIp(modelData) }
                        }
                        onClicked: {
                            home.model.ipText = modelData
                            if (home.model.connectionState !== "connected") home.model.connectTyped()
                        }
                    }
                }
            }

            SpeedCard {
                title: "Mouse Speed"; word: home.model.mouseSpeedWord; value: home.model.mouseSpeed
                from: 0.3; to: 4.0; sliderName: "mouseSpeed"
                onMoved: v => home.model.mouseSpeed = v
            }
            SpeedCard {
                title: "Scroll Speed"; word: home.model.scrollSpeedWord; value: home.model.scrollSpeed
                from: 0.3; to: 3.0; sliderName: "scrollSpeed"
                onMoved: v => home.model.scrollSpeed = v
            }

            Card {
                CardTitle { text: "Options" }
                SwitchRow {
                    glyph: "⇅"; title: "Invert Scroll"; subtitle: "Reverse two-finger scroll direction"
                    checked: home.model.invertScroll; switchName: "invertScroll"
                    onToggled: on => home.model.invertScroll = on
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: "#2A2A40" }
                SwitchRow {
                    glyph: "〰"; title: "Touch Trail"; subtitle: "Show finger trace on trackpad screen"
                    checked: home.model.showTrail; switchName: "showTrail"
                    onToggled: on => home.model.showTrail = on
                }
            }

            Card {
                RowLayout {
                    Label { text: "ℹ"; color: home.cyan; font.pixelSize: 18 }
                    CardTitle { text: "How to use" }
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextEdit {
                        Layout.fillWidth: true; readOnly: true; selectByMouse: true; wrapMode: Text.Wrap; color: "white"
                        text: "1. Download Palmdeck for PC from " + home.model.websiteHost + ":\n" + home.model.downloadPageUrl
                    }
                    ToolButton {
                        text: "⧉"
                        ToolTip.visible: hovered; ToolTip.text: "Copy download link"
                        onClicked: home.model.copyDownloadLink()
                    }
                }
                Repeater {
                    model: [
                        "2. Run Palmdeck Server on your PC",
                        "3. Note the IP shown in the server app",
                        "4. Tap the auto-discovered server or enter the server's IP and tap Connect",
                        "5. Place your phone next to you and use it as a trackpad",
                        "6. For any technical issues, feel free to contact " + home.model.supportAddress
                    ]
                    TextEdit {
                        required property string modelData
                        Layout.fillWidth: true; readOnly: true; selectByMouse: true; wrapMode: Text.Wrap
                        color: "white"; text: modelData
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: "#2A2A40" }
                Repeater {
                    model: [["1 finger", "Move cursor"], ["1 tap", "Left click"], ["2 finger scroll", "Scroll"], ["2 finger tap", "Right click"]]
                    Label {
                        required property var modelData
                        textFormat: Text.StyledText
                        text: "<b>" + modelData[0] + "</b>  " + modelData[1]
                        color: "white"
                    }
                }
            }
            Item { Layout.preferredHeight: 24 }
        }
    }

    // Snack bar.
    Rectangle {
        id: snack
        objectName: "snack"
        property alias text: snackLabel.text
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 32, snackLabel.implicitWidth + 32)
        height: snackLabel.implicitHeight + 20
        radius: 10
        opacity: 0
        visible: opacity > 0
        Label { id: snackLabel; anchors.centerIn: parent; color: "white"; width: Math.min(implicitWidth, home.width - 64); wrapMode: Text.Wrap }
        Timer { id: snackTimer; onTriggered: snack.opacity = 0 }
        function show(message, colour, ms) {
            text = message; color = colour; opacity = 1; snackTimer.interval = ms; snackTimer.restart()
        }
    }
    Connections {
        target: home.model
        function onErrorShown(message) { snack.show(message, "#D64545", 3000) }
        function onSnack(message, ms) { snack.show(message, "#0093B0", ms) }
    }
}
