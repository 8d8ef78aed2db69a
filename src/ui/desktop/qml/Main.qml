import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Palmdeck.Desktop

ApplicationWindow {
    id: window
    required property ServerScreenState screenState
    visible: true
    width: 560
    height: 760
    minimumWidth: 380
    minimumHeight: 420
    title: "Palmdeck"
    color: "#F6F8FB"

    Material.theme: Material.Light
    Material.accent: "#00B4D8"
    Material.primary: "#00B4D8"

    ServerScreen {
        anchors.fill: parent
        model: window.screenState
    }
}
