import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Palmdeck.Phone

// The phone role: splash, then the home screen; the trackpad is pushed on connect.
ApplicationWindow {
    id: window
    required property ClientSettingsScreenState home
    visible: true
    width: 400
    height: 820
    title: "Palmdeck"
    color: "#0F0F1A"
    Material.theme: Material.Dark
    Material.accent: "#00B4D8"
    Material.primary: "#00B4D8"

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: splashComponent
        replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 400 } }
    }

    Component {
        id: splashComponent
        // Replaced by the home screen, so the back action cannot return to it.
        SplashScreen { onFinished: stack.replace(null, homeComponent, {}, StackView.Immediate) }
    }
    Component {
        id: homeComponent
        HomeScreen {
            model: window.home
            opacity: 0
            Component.onCompleted: fadeIn.start()
            NumberAnimation on opacity { id: fadeIn; running: false; from: 0; to: 1; duration: 400 }
        }
    }
    Component {
        id: trackpadComponent
        TrackpadScreen { home: window.home; onClosed: window.closeTrackpad() }
    }

    function openTrackpad() {
        if (stack.currentItem && stack.currentItem.objectName === "trackpadScreen") return
        stack.push(trackpadComponent)
    }
    function closeTrackpad() {
        if (stack.currentItem && stack.currentItem.objectName === "trackpadScreen") {
            stack.pop()
            window.home.trackpadClosed()
        }
    }

    Connections {
        target: window.home
        function onOpenTrackpad() { window.openTrackpad() }
        function onCloseTrackpad() {
            if (stack.currentItem && stack.currentItem.objectName === "trackpadScreen") stack.currentItem.leave()
        }
    }
}
