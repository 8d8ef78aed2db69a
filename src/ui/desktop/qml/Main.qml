import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Palmdeck.Desktop

ApplicationWindow {
    id: window
    visible: true
    width: 440
    height: 520
    title: "Palmdeck"
    color: home.background

    Material.theme: Material.Light
    Material.accent: home.brand
    Material.primary: home.brand

    DesktopHome { id: home }

    component Card: Rectangle {
        Layout.fillWidth: true
        radius: 16
        color: home.card
        border.color: home.cardBorder
        border.width: 1
        implicitHeight: content.implicitHeight + 36
        default property alias data: content.data
        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 18
            spacing: 6
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        Card {
            RowLayout {
                spacing: 12
                Rectangle { width: 24; height: 24; radius: 12; color: home.statusColor }
                ColumnLayout {
                    spacing: 2
                    Label { objectName: "statusTitle"; text: home.statusTitle; font.bold: true; font.pixelSize: 18; color: home.primaryText }
                    Label { text: home.statusSubtitle; color: home.secondaryText; wrapMode: Text.Wrap; Layout.fillWidth: true }
                }
            }
        }

        Card {
            Label { text: "IP address"; color: home.secondaryText; font.pixelSize: 12 }
            Label { objectName: "address"; text: home.address; font.family: "monospace"; font.pixelSize: 24; color: home.primaryText }
            Label { text: "Phone: " + home.phoneAddress; color: home.secondaryText }
        }

        Card {
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Label { text: home.received; font.bold: true; font.pixelSize: 18; color: home.primaryText }
                    Label { text: "Received"; color: home.secondaryText; font.pixelSize: 12 }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Label { text: home.sent; font.bold: true; font.pixelSize: 18; color: home.primaryText }
                    Label { text: "Sent"; color: home.secondaryText; font.pixelSize: 12 }
                }
            }
        }

        Card {
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: "Audio streaming"; font.bold: true; color: home.primaryText }
                    Label {
                        text: home.audioOn ? "Source: " + home.audioSource : "Off — audio only streams when you switch this on."
                        color: home.secondaryText; font.pixelSize: 12; elide: Text.ElideRight; Layout.fillWidth: true
                    }
                }
                Switch { checked: home.audioOn; onToggled: home.setAudioOn(checked) }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                Layout.fillWidth: true
                text: home.running ? "Stop Server" : "Start Server"
                highlighted: !home.running
                onClicked: home.running ? home.stop() : home.start()
            }
            Button {
                text: "Quit"
                Material.foreground: home.danger
                onClicked: home.quit()
            }
        }

        Item { Layout.fillHeight: true }
    }
}
