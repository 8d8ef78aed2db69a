import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Palmdeck.Desktop

// The desktop's only screen: header, then the loading placeholder, the first-time setup
// card, or the status, connection, statistics, audio, options and about cards with the
// controls and the quick setup.
Item {
    id: page
    required property ServerScreenState model

    readonly property color background: "#F6F8FB"
    readonly property color cardBorder: "#E4E9F0"
    readonly property color primaryText: "#1A2233"
    readonly property color secondaryText: "#5B6B7C"
    readonly property color cyan: "#00B4D8"
    readonly property color green: "#2E9E5B"
    readonly property color red: "#D64545"
    readonly property color amber: "#C77700"

    component Card: Rectangle {
        Layout.fillWidth: true
        radius: 16
        color: "white"
        border.color: page.cardBorder
        border.width: 1
        implicitHeight: body.implicitHeight + 36
        default property alias content: body.data
        Rectangle {  // faint shadow
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: parent.radius
            color: "#0A1A2233"
        }
        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 18
            spacing: 10
        }
    }
    component CardDivider: Rectangle { Layout.preferredWidth: 1; Layout.preferredHeight: 32; color: page.cardBorder }
    component HDivider: Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: page.cardBorder }
    component Glyph: Rectangle {
        property string glyph
        property color tint: page.cyan
        Layout.preferredWidth: 36; Layout.preferredHeight: 36
        radius: 10
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        Label { anchors.centerIn: parent; text: parent.glyph; color: parent.tint; font.pixelSize: 18 }
    }
    component OptionRow: RowLayout {
        property string glyph
        property string title
        property string explanation
        property alias checked: toggle.checked
        property string switchName
        signal toggled(bool on)
        Layout.fillWidth: true
        spacing: 12
        Glyph { glyph: parent.glyph }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { text: title; font.bold: true; color: page.primaryText }
            Label { text: explanation; font.pixelSize: 12; color: page.secondaryText; elide: Text.ElideRight; Layout.fillWidth: true }
        }
        Switch { id: toggle; objectName: switchName; onToggled: parent.toggled(checked) }
    }
    component StatItem: ColumnLayout {
        property string value
        property string label
        property color valueColor: page.primaryText
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 2
        Label { text: value; color: valueColor; font.bold: true; font.pixelSize: 18; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter }
        Label { text: label; color: page.secondaryText; font.pixelSize: 12; Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter }
    }
    component SectionLoading: BusyIndicator { Layout.alignment: Qt.AlignHCenter; Material.accent: page.cyan; running: visible }

    Rectangle { anchors.fill: parent; color: page.background }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            width: Math.min(520, scroller.availableWidth - 56)
            x: (scroller.availableWidth - width) / 2
            y: 28
            spacing: 16

            // Header.
            RowLayout {
                spacing: 14
                Image {
                    source: "qrc:/qt/qml/Palmdeck/Desktop/images/PD_LOGO.png"
                    sourceSize: Qt.size(52, 52)
                    Layout.preferredWidth: 52; Layout.preferredHeight: 52
                }
                ColumnLayout {
                    spacing: 0
                    Label { text: "Palmdeck"; font.pixelSize: 22; font.bold: true; color: page.primaryText }
                    Label { text: "PC Server"; color: page.secondaryText }
                }
            }

            SectionLoading { objectName: "loading"; visible: page.model.loading }

            // First-time setup: a firewall rule is missing and could not be added.
            Rectangle {
                objectName: "setupCard"
                visible: !page.model.loading && page.model.setupNeeded
                Layout.fillWidth: true
                radius: 16
                color: "#FFF4E0"
                border.color: "#F2C36B"
                implicitHeight: setupBody.implicitHeight + 36
                ColumnLayout {
                    id: setupBody
                    anchors.fill: parent
                    anchors.margins: 18
                    spacing: 10
                    RowLayout {
                        spacing: 10
                        Glyph { glyph: "⚠"; tint: page.amber }
                        Label { text: "One-time setup"; font.bold: true; font.pixelSize: 16; color: page.primaryText }
                    }
                    TextEdit {
                        text: page.model.setupText
                        readOnly: true; selectByMouse: true; font.pixelSize: 14
                        wrapMode: Text.Wrap; Layout.fillWidth: true; color: page.primaryText
                    }
                    Button {
                        id: instructionsButton
                        objectName: "showInstructions"
                        text: "Show instructions"
                        Layout.fillWidth: true
                        contentItem: Label {
                            text: instructionsButton.text; color: "white"; font.bold: true
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            implicitHeight: 40
                            radius: 12
                            color: instructionsButton.down ? Qt.darker(page.amber, 1.2) : page.amber
                        }
                        onClicked: page.model.showSetupInstructions()
                    }
                }
            }

            ColumnLayout {
                objectName: "normalPage"
                visible: !page.model.loading && !page.model.setupNeeded
                Layout.fillWidth: true
                spacing: 16

                // Status line.
                RowLayout {
                    spacing: 14
                    Rectangle {
                        objectName: "statusDot"
                        Layout.preferredWidth: 24; Layout.preferredHeight: 24
                        radius: 12
                        color: page.model.statusColor
                        Rectangle {  // soft glow
                            z: -1; anchors.centerIn: parent; width: 36; height: 36; radius: 18
                            color: Qt.rgba(parent.color.r, parent.color.g, parent.color.b, 0.18)
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label { objectName: "statusTitle"; text: page.model.statusTitle; font.bold: true; font.pixelSize: 18; color: page.primaryText }
                        Label {
                            objectName: "statusSubtitle"
                            text: page.model.statusSubtitle; color: page.secondaryText
                            wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; Layout.fillWidth: true
                        }
                    }
                }

                // A phone waiting to be allowed.
                Rectangle {
                    objectName: "phonePrompt"
                    visible: page.model.waitingPhone !== ""
                    Layout.fillWidth: true
                    radius: 16
                    color: "#FFF4E0"
                    border.color: "#F2C36B"
                    implicitHeight: promptRow.implicitHeight + 28
                    RowLayout {
                        id: promptRow
                        anchors.fill: parent
                        anchors.margins: 14
                        Label {
                            text: "A phone at " + page.model.waitingPhone + " asks to connect."
                            wrapMode: Text.Wrap; Layout.fillWidth: true; color: page.primaryText
                        }
                        Button { text: "Deny"; flat: true; onClicked: page.model.dialogAction("phone:" + page.model.waitingPhone, "deny") }
                        Button { text: "Allow"; highlighted: true; onClicked: page.model.dialogAction("phone:" + page.model.waitingPhone, "allow") }
                    }
                }

                // Connection.
                Card {
                    RowLayout {
                        spacing: 12
                        Glyph { glyph: "⇄" }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label { text: "IP address"; color: page.secondaryText; font.pixelSize: 12 }
                            Label { objectName: "address"; text: page.model.address; font.family: "monospace"; font.pixelSize: 24; color: page.primaryText }
                        }
                        ToolButton {
                            objectName: "copyButton"
                            visible: page.model.showCopy
                            text: "Copy"
                            ToolTip.visible: hovered
                            ToolTip.text: "Copy IP"
                            onClicked: page.model.copyIP()
                        }
                    }
                }

                // Statistics.
                Card {
                    RowLayout {
                        Layout.fillWidth: true
                        StatItem { value: page.model.received; label: "Received" }
                        CardDivider {}
                        StatItem { value: page.model.sent; label: "Sent" }
                        CardDivider {}
                        StatItem {
                            value: page.model.phoneConnected ? "Active" : "Idle"
                            valueColor: page.model.phoneConnected ? page.green : page.secondaryText
                            label: "Status"
                        }
                    }
                }

                // No loopback device.
                Rectangle {
                    objectName: "noLoopbackBanner"
                    visible: page.model.showNoLoopbackBanner
                    Layout.fillWidth: true
                    radius: 12
                    color: "#FFF4E0"
                    implicitHeight: bannerRow.implicitHeight + 24
                    RowLayout {
                        id: bannerRow
                        anchors.fill: parent
                        anchors.margins: 12
                        Label { text: "🔇"; color: page.amber }
                        Label { text: page.model.noLoopbackText; wrapMode: Text.Wrap; Layout.fillWidth: true; color: page.primaryText; font.pixelSize: 12 }
                        Label {
                            text: "<u>Open</u>"; textFormat: Text.StyledText; color: page.amber
                            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: page.model.openSoundSettings() }
                        }
                    }
                }

                // Audio.
                Card {
                    OptionRow {
                        glyph: "♫"
                        title: "Audio streaming"
                        explanation: "Stream this PC's audio to your phone"
                        switchName: "audioSwitch"
                        checked: page.model.audioOn
                        onToggled: on => page.model.setAudioOn(on)
                    }
                    HDivider {}
                    Label {
                        visible: !page.model.audioOn
                        text: "Off — audio only streams when you switch this on."
                        color: page.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true
                    }
                    RowLayout {
                        visible: page.model.audioOn && page.model.audioLoading
                        BusyIndicator { implicitWidth: 24; implicitHeight: 24; running: visible }
                        Label { text: "Detecting audio devices…"; color: page.secondaryText }
                    }
                    Label {
                        visible: page.model.audioOn && !page.model.audioLoading && page.model.audioDevices.length === 0
                        text: "No audio devices found."
                        color: page.secondaryText
                    }
                    ColumnLayout {
                        visible: page.model.audioOn && !page.model.audioLoading && page.model.audioDevices.length > 0
                        Layout.fillWidth: true
                        Label { text: "Source"; color: page.secondaryText; font.pixelSize: 12 }
                        ComboBox {
                            id: sourceBox
                            objectName: "sourceChooser"
                            Layout.fillWidth: true
                            model: page.model.audioDevices
                            currentIndex: page.model.selectedDevice
                            onActivated: index => page.model.chooseDevice(index)
                            delegate: ItemDelegate {
                                required property int index
                                required property string modelData
                                width: sourceBox.width
                                contentItem: Label {
                                    text: modelData; elide: Text.ElideRight
                                    color: page.model.audioDeviceLoopback[index] ? page.primaryText : page.secondaryText
                                }
                            }
                        }
                    }
                    HDivider { visible: page.model.audioOn }
                    OptionRow {
                        visible: page.model.audioOn
                        glyph: "⚙"
                        title: "Low-latency mode"
                        explanation: "Less audio delay — trims buffering on both sides"
                        switchName: "lowLatencySwitch"
                        checked: page.model.lowLatency
                        onToggled: on => page.model.setLowLatency(on)
                    }
                }

                // Options.
                Card {
                    objectName: "optionsCard"
                    visible: page.model.settingsLoaded
                    OptionRow {
                        glyph: "➚"
                        title: "Palmdeck cursor"
                        explanation: "Replace the cursor while connected"
                        switchName: "cursorSwitch"
                        checked: page.model.usePDCursor
                        onToggled: on => page.model.setUsePDCursor(on)
                    }
                    HDivider {}
                    OptionRow {
                        glyph: "⏏"
                        title: "Start with the OS"
                        explanation: "Launch automatically when you sign in"
                        switchName: "startAtLoginSwitch"
                        checked: page.model.startAtLogin
                        onToggled: on => page.model.setStartAtLogin(on)
                    }
                    HDivider {}
                    OptionRow {
                        glyph: "☏"
                        title: "Ask before a new phone connects"
                        explanation: "A phone you have not allowed yet must be confirmed here"
                        switchName: "confirmPhonesSwitch"
                        checked: page.model.confirmNewPhones
                        onToggled: on => page.model.setConfirmNewPhones(on)
                    }
                    Repeater {
                        model: page.model.trustedPhones
                        RowLayout {
                            required property string modelData
                            Layout.fillWidth: true
                            Layout.leftMargin: 48
                            Label { text: modelData; font.family: "monospace"; color: page.primaryText; Layout.fillWidth: true }
                            ToolButton { text: "Remove"; onClicked: page.model.removeTrustedPhone(modelData) }
                        }
                    }
                }

                // About and updates.
                Card {
                    RowLayout {
                        spacing: 12
                        Glyph { glyph: "ℹ" }
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label { text: "About & updates"; font.bold: true; color: page.primaryText }
                            Label { text: page.model.versionText; font.pixelSize: 12; color: page.secondaryText }
                        }
                        Button {
                            objectName: "checkUpdates"
                            flat: true
                            enabled: !page.model.checkingUpdate && !page.model.downloading
                            text: page.model.checkingUpdate ? "" : "⟳  Check for updates"
                            BusyIndicator { anchors.centerIn: parent; implicitWidth: 22; implicitHeight: 22; visible: page.model.checkingUpdate; running: visible }
                            onClicked: page.model.checkForUpdates(true)
                        }
                    }
                    HDivider { visible: page.model.offeredVersion !== "" || page.model.downloading }
                    ColumnLayout {
                        visible: page.model.downloading
                        Layout.fillWidth: true
                        RowLayout {
                            Layout.fillWidth: true
                            BusyIndicator { implicitWidth: 22; implicitHeight: 22; running: visible }
                            Label { objectName: "downloadText"; text: page.model.downloadText; color: page.primaryText; Layout.fillWidth: true }
                            Button { text: "Cancel"; flat: true; onClicked: page.model.cancelDownload() }
                        }
                        ProgressBar {
                            Layout.fillWidth: true
                            indeterminate: page.model.downloadProgress < 0
                            value: Math.max(0, page.model.downloadProgress)
                        }
                    }
                    RowLayout {
                        visible: page.model.offeredVersion !== "" && !page.model.downloading
                        Layout.fillWidth: true
                        Label { text: "⟳"; color: page.cyan }
                        Label { text: "Version " + page.model.offeredVersion + " is available"; color: page.primaryText; Layout.fillWidth: true }
                        Button { text: "Update"; highlighted: true; onClicked: page.model.startUpdateDownload() }
                    }
                    HDivider {}
                    RowLayout {
                        Layout.fillWidth: true
                        Button { text: "About"; flat: true; Layout.fillWidth: true; onClicked: page.model.showAboutDialog() }
                        Button { text: "Help"; flat: true; Layout.fillWidth: true; onClicked: page.model.showHelpDialog() }
                    }
                }

                // Controls.
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Button {
                        objectName: "mainButton"
                        Layout.fillWidth: true
                        text: page.model.running ? "■  Stop Server" : "▶  Start Server"
                        highlighted: !page.model.running
                        flat: page.model.running
                        Material.foreground: page.model.running ? page.red : undefined
                        onClicked: page.model.running ? page.model.stop() : page.model.start()
                    }
                    Button {
                        objectName: "restartButton"
                        visible: page.model.canRestart
                        text: "⟳"
                        ToolTip.visible: hovered
                        ToolTip.text: "Restart server"
                        onClicked: page.model.restart()
                    }
                    Button {
                        objectName: "quitButton"
                        text: "✕"
                        Material.background: page.red
                        Material.foreground: "white"
                        ToolTip.visible: hovered
                        ToolTip.text: "Quit Palmdeck"
                        onClicked: page.model.quitApp()
                    }
                }

                // Quick setup.
                Card {
                    Label { text: "Quick setup"; font.bold: true; color: page.primaryText }
                    Repeater {
                        model: [
                            "Install the mobile version of Palmdeck on your Android / iPhone mobile",
                            "Make sure your phone and PC are on the same Wi-Fi network",
                            "Open Palmdeck on your phone",
                            "Enter the IP address shown above",
                            "Tap Connect — your phone becomes a trackpad instantly"
                        ]
                        RowLayout {
                            required property int index
                            required property string modelData
                            Layout.fillWidth: true
                            spacing: 10
                            Rectangle {
                                Layout.preferredWidth: 24; Layout.preferredHeight: 24; radius: 12
                                color: "#1F00B4D8"
                                Label { anchors.centerIn: parent; text: index + 1; color: page.cyan; font.bold: true; font.pixelSize: 12 }
                            }
                            Label { text: modelData; wrapMode: Text.Wrap; Layout.fillWidth: true; color: page.primaryText }
                        }
                    }
                }
                Item { Layout.preferredHeight: 28 }
            }
        }
    }

    // Dialogs requested by the screen's model; the buttons report back by key.
    Component {
        id: dialogComponent
        Dialog {
            id: dialog
            property var info
            objectName: "dialog:" + info.id
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: Math.min(460, page.width - 40)
            modal: true
            closePolicy: Popup.NoAutoClose
            background: Rectangle { color: "white"; radius: 16 }
            header: RowLayout {
                spacing: 10
                Item { Layout.preferredWidth: 14 }
                Image {
                    visible: dialog.info.logo === true
                    source: "qrc:/qt/qml/Palmdeck/Desktop/images/PD_LOGO.png"
                    sourceSize: Qt.size(56, 56)
                    Layout.topMargin: 18
                }
                Label { visible: dialog.info.icon !== ""; text: dialog.info.icon; color: dialog.info.color; font.pixelSize: 22; Layout.topMargin: 18 }
                Label { text: dialog.info.title; font.bold: true; font.pixelSize: 18; color: page.primaryText; Layout.topMargin: 18; Layout.fillWidth: true; wrapMode: Text.Wrap }
            }
            contentItem: Label {
                objectName: "dialogMessage"
                text: dialog.info.message
                visible: text !== ""
                color: page.secondaryText
                wrapMode: Text.Wrap
            }
            footer: Flow {
                spacing: 6
                padding: 12
                layoutDirection: Qt.RightToLeft
                Repeater {
                    model: dialog.info.actions.slice().reverse()
                    Button {
                        required property var modelData
                        objectName: "action:" + modelData.key
                        text: modelData.label
                        flat: modelData.style === "text" || modelData.style === "link"
                        highlighted: modelData.style === "filled" || modelData.style === "danger"
                        Material.accent: modelData.style === "danger" ? page.red : page.cyan
                        onClicked: {
                            dialog.close()
                            page.model.dialogAction(dialog.info.id, modelData.key)
                        }
                    }
                }
            }
            onClosed: destroy()
        }
    }

    function openDialog(info) {
        for (const d of openDialogs)
            if (d.info.id === info.id) d.close()
        const d = dialogComponent.createObject(page, { info: info })
        openDialogs = openDialogs.filter(x => x && x.visible).concat([d])
        d.open()
    }
    property var openDialogs: []

    Connections {
        target: page.model
        function onDialogRequested(info) { page.openDialog(info) }
        function onDialogClosed(id) {
            for (const d of page.openDialogs)
                if (d && d.info && d.info.id === id) d.close()
        }
        function onSnackRequested(message, isError) {
            snack.text = message
            snack.color = isError ? "#D64545" : "#0093B0"
            snack.opacity = 1
            snackTimer.restart()
        }
    }

    // Snack bar: 2 s.
    Rectangle {
        id: snack
        objectName: "snack"
        property alias text: snackLabel.text
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        width: Math.min(page.width - 40, snackLabel.implicitWidth + 40)
        height: snackLabel.implicitHeight + 24
        radius: 10
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Label { id: snackLabel; anchors.centerIn: parent; color: "white"; width: Math.min(implicitWidth, page.width - 80); wrapMode: Text.Wrap }
        Timer { id: snackTimer; interval: 2000; onTriggered: snack.opacity = 0 }
    }
}
