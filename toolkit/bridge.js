// Builds window.tamsel.api: one function per native operation, in order, each returning a
// Promise. Calls made before the channel is up wait for it.
(function () {
    "use strict";
    const names = __TAMSEL_OPERATIONS__;
    const bridge = new Promise((resolve) => {
        const connect = () =>
            new QWebChannel(qt.webChannelTransport, (channel) => resolve(channel.objects.tamselBridge));
        if (typeof qt !== "undefined" && qt.webChannelTransport) connect();
        else document.addEventListener("DOMContentLoaded", connect, { once: true });
    });
    const call = (name, args) =>
        bridge.then((native) => new Promise((resolve, reject) => {
            native.invoke(name, JSON.stringify(args), (text) => {
                const answer = JSON.parse(text);
                if (answer.ok) resolve(answer.value);
                else reject(new Error(answer.error));
            });
        }));
    const api = {};
    for (const name of names) api[name] = (...args) => call(name, args);
    window.tamsel = Object.freeze({ api: Object.freeze(api), ready: bridge.then(() => true) });
})();
