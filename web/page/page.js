// The page around the program: the display, the keys, the sound and the script editor.
// The program (vornik.js, vornik.wasm) calls the `page` object below for everything it
// shows, hears and waits for; page.js calls the program to run, check and write files.
'use strict';

(() => {
    // The sample rate of the sound, as the renderer's WAV has it.
    const SAMPLE_RATE = 48000;
    // How far the program's clock may run ahead of the samples played: it renders the sound
    // this far ahead, and a key takes effect this much later than the sound it hears.
    const LEAD_SAMPLES = 4096;
    const CANVAS_WIDTH = 320;
    const CANVAS_HEIGHT = 200;

    const $ = (id) => document.getElementById(id);
    const display = $('display');
    const screen = $('screen');
    const textScreen = $('text-screen');
    const prompt = $('prompt');
    const editor = $('script');
    const statusLine = $('status');
    const messages = $('messages');
    const examples = $('examples');
    const screenContext = screen.getContext('2d');
    // The program's canvas as it presented it, one pixel a canvas pixel.
    const source = document.createElement('canvas');
    source.width = CANVAS_WIDTH;
    source.height = CANVAS_HEIGHT;
    const sourceContext = source.getContext('2d');
    let picture = sourceContext.createImageData(CANVAS_WIDTH, CANVAS_HEIGHT);
    const params = new URLSearchParams(location.search);

    const state = {
        program: null,
        audio: null,
        player: null,
        // No sound can be played: the clock follows the page's own timer.
        silent: false,
        // The user has started the page (browsers allow sound only after a click or key).
        started: false,
        // The key that started the page counts for nothing until it is released.
        startKey: null,
        // The sound stream of the run: samples handed to the worklet, samples it played.
        generation: 0,
        queued: 0,
        played: 0,
        // Nothing can change the sound handed over: the audio may sleep once it is played.
        settled: false,
        // The silent clock: samples counted up to `clockSince`, and whether it stands still.
        clockBase: 0,
        clockSince: 0,
        clockStill: true,
        // Key events for the program, oldest first: {down, code} (KeyboardEvent.code).
        keyEvents: [],
        clockWaiter: null,
        keyWaiter: null,
        cancel: false,
        running: null,
        stdoutBytes: [],
        // The run's source: null for the scene, else the script's bytes and name.
        source: null,
        sourceName: 'vornik',
        loaded: null,
        exitStatus: null,
        // Runs asked for so far (a script that cannot be run counts too).
        runs: 0,
        firstFrameMs: null,
        frames: 0,
        // The display shows the program's text screen rather than its picture.
        showsText: false,
    };

    const latin1 = (bytes) => {
        let text = '';
        for (const byte of bytes) {
            text += String.fromCharCode(byte);
        }
        return text;
    };
    const hex = (rgb) => '#' + rgb.toString(16).padStart(6, '0');

    // ---- The display: a canvas over the whole display area with one pixel a device pixel,
    // the border colour all round, and the picture at 4:3 in it, nearest-neighbour, on
    // whole device pixels: sharp at any size and pixel ratio. `source` keeps the picture as
    // the program presented it, for the tests.
    let border = 0;
    const redraw = () => {
        const width = screen.width;
        const height = screen.height;
        const program = state.program;
        if (!program || width === 0 || height === 0 || state.frames === 0) {
            screenContext.fillStyle = hex(border);
            screenContext.fillRect(0, 0, width, height);
            return;
        }
        // The program draws it with the window's own geometry: the picture, or the text
        // screen when that is what the run shows.
        const pointer = state.showsText ? program._vornik_draw_text_screen(width, height)
            : program._vornik_draw_display(width, height);
        const pixels = new Uint8ClampedArray(program.HEAPU8.buffer, pointer, width * height * 4);
        screenContext.putImageData(new ImageData(pixels, width, height), 0, 0);
    };
    const layout = (deviceWidth, deviceHeight) => {
        if (screen.width !== deviceWidth || screen.height !== deviceHeight) {
            screen.width = deviceWidth;
            screen.height = deviceHeight;
            redraw();
        }
    };
    const observer = new ResizeObserver((entries) => {
        const entry = entries[entries.length - 1];
        const ratio = window.devicePixelRatio || 1;
        const width = Math.round(entry.contentRect.width * ratio);
        const height = Math.round(entry.contentRect.height * ratio);
        // The exact count of device pixels where the browser gives it (not every browser
        // does, and an emulated pixel ratio may give CSS pixels there).
        const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        if (box && Math.abs(box.inlineSize - width) <= 1 && Math.abs(box.blockSize - height) <= 1) {
            layout(box.inlineSize, box.blockSize);
        } else {
            layout(width, height);
        }
    });
    observer.observe(display, {box: 'device-pixel-content-box'});

    const showText = () => {
        textScreen.textContent = latin1(state.stdoutBytes);
    };

    // ---- The sound and the clock.
    const post = (message, transfer) => {
        if (state.player) {
            state.player.port.postMessage(message, transfer || []);
        }
    };
    const wake = () => {
        const waiter = state.clockWaiter;
        state.clockWaiter = null;
        if (waiter) {
            clearTimeout(waiter.timer);
            waiter.resolve();
        }
    };
    const wakeKey = () => {
        const waiter = state.keyWaiter;
        state.keyWaiter = null;
        if (waiter) {
            waiter();
        }
        if (state.clockWaiter && state.clockWaiter.keys) {
            wake();
        }
    };
    // Samples of the run's clock: what the worklet has played, or the page's timer.
    const clockSamples = () => {
        if (!state.silent) {
            return state.played;
        }
        if (state.clockStill) {
            return state.clockBase;
        }
        return state.clockBase + ((performance.now() - state.clockSince) * SAMPLE_RATE) / 1000;
    };
    const clockRuns = () => {
        state.settled = false;
        if (!state.started) {
            return;
        }
        if (state.silent) {
            if (state.clockStill) {
                state.clockStill = false;
                state.clockSince = performance.now();
            }
        } else if (state.audio.state === 'suspended') {
            state.audio.resume();
        }
    };
    const clockStands = () => {
        if (state.silent && !state.clockStill) {
            state.clockBase = clockSamples();
            state.clockStill = true;
        }
    };
    const maybeSleep = () => {
        // Idle: everything handed over has been played, and nothing more can come before a
        // key. The audio sleeps, so that an idle page costs nothing.
        if (state.settled && state.keyWaiter && !state.silent && state.played >= state.queued &&
            state.audio.state === 'running') {
            state.audio.suspend();
        }
    };
    const resetStream = () => {
        state.generation += 1;
        state.queued = 0;
        state.played = 0;
        state.clockBase = 0;
        state.clockStill = true;
        post({type: 'reset', generation: state.generation});
    };

    // ---- What the program calls.
    const page = {
        showGraphics(on) {
            // Leaving a graphics mode keeps a text screen that is being shown.
            state.showsText = !on && state.showsText;
            screen.hidden = !on && !state.showsText;
            textScreen.hidden = !screen.hidden;
            showText();
        },
        showTextScreen() {
            state.showsText = true;
            state.frames += 1;
            screen.hidden = false;
            textScreen.hidden = true;
            redraw();
        },
        present(rgba, width, height, borderRgb) {
            if (picture.width !== width || picture.height !== height) {
                // Another mode: its canvas fills the same 4:3 picture.
                source.width = width;
                source.height = height;
                picture = sourceContext.createImageData(width, height);
            }
            state.showsText = false;
            picture.data.set(rgba);
            sourceContext.putImageData(picture, 0, 0);
            border = borderRgb;
            state.frames += 1;
            redraw();
            if (state.firstFrameMs === null) {
                requestAnimationFrame(() => {
                    if (state.firstFrameMs === null) {
                        state.firstFrameMs = performance.now();
                    }
                });
            }
        },
        stdout(bytes) {
            state.stdoutBytes.push(...bytes);
            showText();
        },
        stderr(bytes) {
            const notice = latin1(bytes);
            messages.textContent += notice;
            console.error(notice);
        },
        discardKeys() {
            state.keyEvents = [];
        },
        keyPending() {
            return state.keyEvents.length > 0;
        },
        takeKeyEvent() {
            return state.keyEvents.shift() || null;
        },
        cancelled() {
            return state.cancel;
        },
        allowedSamples() {
            if (!state.started) {
                return -1;
            }
            return clockSamples() + (state.silent ? 0 : LEAD_SAMPLES);
        },
        // Until the clock has moved on (the worklet's next report), or without sound until it
        // reaches `targetSample`; with `keys`, a key event ends the wait too.
        waitClock(keys, targetSample) {
            clockRuns();
            if (state.cancel || (keys && state.keyEvents.length > 0)) {
                return Promise.resolve();
            }
            return new Promise((resolve) => {
                const waiter = {keys, resolve, timer: 0};
                if (state.silent && state.started) {
                    const seconds = (targetSample - clockSamples()) / SAMPLE_RATE;
                    waiter.timer = setTimeout(wake, Math.max(0, Math.ceil(seconds * 1000)));
                }
                state.clockWaiter = waiter;
            });
        },
        waitKey() {
            if (state.cancel || state.keyEvents.length > 0) {
                return Promise.resolve();
            }
            clockStands();
            return new Promise((resolve) => {
                state.keyWaiter = resolve;
                maybeSleep();
            });
        },
        audioPush(samples) {
            clockRuns();
            const floats = new Float32Array(samples.length);
            for (let i = 0; i < samples.length; i += 1) {
                floats[i] = samples[i] / 32768;
            }
            state.queued += samples.length;
            post({type: 'samples', samples: floats, generation: state.generation}, [floats.buffer]);
        },
        audioSettled() {
            state.settled = true;
        },
    };

    const onPlayerMessage = (event) => {
        const message = event.data;
        if (message.type === 'played' && message.generation === state.generation) {
            state.played = message.played;
            wake();
            maybeSleep();
        } else if (message.type === 'recording' && state.recordingWaiter) {
            state.recordingWaiter(message);
            state.recordingWaiter = null;
        }
    };

    // ---- Starting: the first click or key lets the sound start.
    const start = (keyCode) => {
        if (state.started) {
            return;
        }
        state.started = true;
        state.startKey = keyCode;
        prompt.hidden = true;
        if (!state.silent) {
            state.audio.resume();
        }
        clockRuns();
        wake();
    };

    const isEditing = (target) =>
        target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement ||
        target instanceof HTMLSelectElement;

    window.addEventListener('keydown', (event) => {
        if (isEditing(event.target)) {
            return;
        }
        const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
        if (plain && event.target === display) {
            // The program's keys, not the page's (no scrolling on space or arrows).
            event.preventDefault();
        }
        if (!state.started) {
            start(event.code);
            return;
        }
        if (state.startKey !== null && event.code === state.startKey) {
            return;
        }
        state.keyEvents.push({down: true, code: event.code});
        wakeKey();
    });
    window.addEventListener('keyup', (event) => {
        if (isEditing(event.target) || !state.started) {
            return;
        }
        if (event.code === state.startKey) {
            state.startKey = null;
            return;
        }
        state.keyEvents.push({down: false, code: event.code});
        wakeKey();
    });
    window.addEventListener('pointerdown', () => start(null));

    // ---- Runs.
    const setStatus = (text) => {
        statusLine.textContent = text;
    };
    const withBytes = (bytes, call) => {
        const program = state.program;
        if (bytes === null) {
            return call(0, 0);
        }
        const pointer = program._malloc(Math.max(bytes.length, 1));
        program.HEAPU8.set(bytes, pointer);
        try {
            return call(pointer, bytes.length);
        } finally {
            program._free(pointer);
        }
    };
    // The program's functions are called directly: a call through ccall while a run waits
    // would be taken for a part of that run.
    const withPath = (path, call) => {
        const bytes = new TextEncoder().encode(`${path}\0`);
        return withBytes(bytes, (pointer) => call(pointer));
    };
    // A name as the programs' messages show it (strings/shown_text.hpp): each character that
    // is not printable (a control, a direction mark, a line separator, a byte-order mark, a
    // noncharacter) and each backslash as the \xHH of its UTF-8 bytes.
    const shownText = (text) => {
        let shown = '';
        for (const character of text) {
            const c = character.codePointAt(0);
            const hidden = c < 0x20 || c === 0x5c || (c >= 0x7f && c <= 0x9f) || c === 0x61c ||
                c === 0x200e || c === 0x200f || (c >= 0x202a && c <= 0x202e) ||
                (c >= 0x2066 && c <= 0x2069) || c === 0x2028 || c === 0x2029 || c === 0xfeff ||
                (c & 0xfffe) === 0xfffe || (c >= 0xfdd0 && c <= 0xfdef) ||
                (c >= 0xd800 && c <= 0xdfff);
            if (!hidden) {
                shown += character;
                continue;
            }
            for (const byte of new TextEncoder().encode(character)) {
                shown += `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
            }
        }
        return shown;
    };
    // "" when the script can be run, else the message `vornik --script` gives, with the line.
    const checkScript = (bytes, name) => {
        const program = state.program;
        const result = withBytes(bytes, (pointer, length) =>
            program.UTF8ToString(program._vornik_check_script(pointer, length)));
        return result === '' ? '' : `vornik: ${shownText(name)}:${result}`;
    };

    const cancelRun = async () => {
        if (!state.running) {
            return;
        }
        state.cancel = true;
        wake();
        wakeKey();
        await state.running;
        state.cancel = false;
    };

    const runSource = async (bytes, name) => {
        await cancelRun();
        state.runs += 1;
        messages.textContent = '';
        if (bytes !== null) {
            const problem = checkScript(bytes, name);
            if (problem !== '') {
                messages.textContent = problem;
                console.error(problem);
                setStatus('The script cannot be run.');
                return;
            }
        }
        state.source = bytes;
        state.sourceName = name;
        state.stdoutBytes = [];
        state.showsText = false;
        state.exitStatus = null;
        state.keyEvents = [];
        resetStream();
        screen.hidden = true;
        textScreen.hidden = false;
        showText();
        setStatus(bytes === null ? 'Running the scene.' : `Running ${name}.`);
        display.focus();
        const program = state.program;
        // The pointer stays valid for the whole run: the program parses it before it waits.
        const pointer = bytes === null ? 0 : program._malloc(Math.max(bytes.length, 1));
        if (bytes !== null) {
            program.HEAPU8.set(bytes, pointer);
        }
        const nameBytes = new TextEncoder().encode(`${name}\0`);
        const namePointer = program._malloc(nameBytes.length);
        program.HEAPU8.set(nameBytes, namePointer);
        const rate = state.silent ? SAMPLE_RATE : state.audio.sampleRate;
        const run = program.ccall('vornik_run', 'number', ['number', 'number', 'number', 'number'],
            [pointer, bytes === null ? 0 : bytes.length, namePointer, rate], {async: true});
        state.running = run.then((status) => {
            if (pointer !== 0) {
                program._free(pointer);
            }
            program._free(namePointer);
            state.running = null;
            state.exitStatus = status;
            const report = latin1(state.stdoutBytes);
            if (report !== '') {
                // The program's standard output, byte for byte.
                console.log(report);
            }
            if (state.cancel) {
                return;
            }
            if (status === 0 && program._vornik_ended_in_graphics()) {
                // The program gives the display back to text, but a page has no one to
                // give it to: it keeps the picture the run ended with.
                state.frames += 1;
                screen.hidden = false;
                textScreen.hidden = true;
                redraw();
                setStatus('The run has ended (exit status 0); its last picture stays.');
            } else {
                setStatus(status === 0 ? 'The run has ended (exit status 0).'
                    : `The run ended with a run-time error report (exit status ${status}).`);
            }
        });
        return state.running;
    };

    // ---- Files for download: the renderer's own PNG and WAV.
    const download = (bytes, name, type) => {
        const url = URL.createObjectURL(new Blob([bytes], {type}));
        const link = document.createElement('a');
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 10000);
    };
    const baseName = () => state.sourceName.replace(/\.[^.]*$/, '') || 'vornik';
    const pngBytes = () => {
        const program = state.program;
        const why = withPath('/picture.png',
            (path) => program.UTF8ToString(program._vornik_write_png(path)));
        if (why !== '') {
            setStatus(`No PNG: ${why}.`);
            return null;
        }
        const bytes = program.FS.readFile('/picture.png');
        program.FS.unlink('/picture.png');
        return bytes;
    };
    const wavBytes = () => {
        const program = state.program;
        const status = withPath('/tune.wav', (path) => withBytes(state.source,
            (pointer, length) => program._vornik_write_wav(pointer, length, path)));
        if (status !== 0) {
            setStatus('No WAV: the run is too long for a WAV file.');
            return null;
        }
        const bytes = program.FS.readFile('/tune.wav');
        program.FS.unlink('/tune.wav');
        return bytes;
    };

    // ---- The editor.
    const loadText = (bytes, name) => {
        editor.value = new TextDecoder().decode(bytes);
        state.loaded = {bytes, name, text: editor.value};
        messages.textContent = '';
        setStatus(`${name} loaded: press Run.`);
    };
    const editorSource = () => {
        if (state.loaded && state.loaded.text === editor.value) {
            return state.loaded;
        }
        return {bytes: new TextEncoder().encode(editor.value), name: 'script'};
    };
    const loadFile = async (file) => {
        loadText(new Uint8Array(await file.arrayBuffer()), file.name);
    };

    $('run').addEventListener('click', () => {
        const source = editorSource();
        runSource(source.bytes, source.name);
    });
    $('run-scene').addEventListener('click', () => runSource(null, 'vornik'));
    $('file').addEventListener('change', (event) => {
        const file = event.target.files[0];
        if (file) {
            loadFile(file);
        }
        event.target.value = '';
    });
    for (const target of [editor, display]) {
        target.addEventListener('dragover', (event) => {
            event.preventDefault();
            editor.classList.add('drop-target');
        });
        target.addEventListener('dragleave', () => editor.classList.remove('drop-target'));
        target.addEventListener('drop', (event) => {
            event.preventDefault();
            editor.classList.remove('drop-target');
            const file = event.dataTransfer.files[0];
            if (file) {
                loadFile(file);
            }
        });
    }
    examples.addEventListener('change', async () => {
        const name = examples.value;
        if (name === '') {
            return;
        }
        const response = await fetch(`examples/${encodeURIComponent(name)}`);
        loadText(new Uint8Array(await response.arrayBuffer()), name);
    });
    $('png').addEventListener('click', () => {
        const bytes = pngBytes();
        if (bytes) {
            download(bytes, `${baseName()}.png`, 'image/png');
        }
    });
    $('wav').addEventListener('click', () => {
        const bytes = wavBytes();
        if (bytes) {
            download(bytes, `${baseName()}.wav`, 'audio/wav');
        }
    });

    const loadExamples = async () => {
        try {
            const response = await fetch('examples/index.txt');
            if (!response.ok) {
                return;
            }
            for (const name of (await response.text()).split('\n')) {
                if (name !== '') {
                    examples.append(new Option(name, name));
                }
            }
        } catch (error) {
            console.warn('no examples:', error);
        }
    };

    // ---- What the tests read.
    const base64 = (bytes) => {
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        }
        return btoa(text);
    };
    window.vornikPage = {
        state,
        pngBase64: () => base64(pngBytes()),
        wavBase64: () => base64(wavBytes()),
        canvasBase64: () => base64(new Uint8Array(
            sourceContext.getImageData(0, 0, source.width, source.height).data.buffer)),
        stdoutText: () => latin1(state.stdoutBytes),
        run: (text, name) => runSource(text === null ? null : new TextEncoder().encode(text), name),
        // A script's bytes as they are, for scripts that are not UTF-8 text.
        runBytes: (bytes, name) => runSource(bytes, name),
        // The samples the worklet has played, as 16-bit little-endian values.
        recording: () => new Promise((resolve) => {
            state.recordingWaiter = (message) => {
                const samples = new Int16Array(message.samples.length);
                for (let i = 0; i < samples.length; i += 1) {
                    samples[i] = Math.round(message.samples[i] * 32768);
                }
                resolve({
                    samples: base64(new Uint8Array(samples.buffer)),
                    gapFrames: message.gapFrames,
                });
            };
            post({type: 'recording'});
        }),
    };

    // ---- Loading.
    const openAudio = async () => {
        if (params.has('mute')) {
            // The tune keeps its timing without a sound.
            state.silent = true;
            return;
        }
        try {
            const audio = new AudioContext({sampleRate: SAMPLE_RATE, latencyHint: 'interactive'});
            await audio.audioWorklet.addModule('player.js');
            const player = new AudioWorkletNode(audio, 'vornik-player', {
                numberOfInputs: 0,
                outputChannelCount: [1],
                processorOptions: {record: params.has('record')},
            });
            player.connect(audio.destination);
            player.port.onmessage = onPlayerMessage;
            state.audio = audio;
            state.player = player;
        } catch (error) {
            console.warn('no sound:', error);
            state.silent = true;
            messages.textContent =
                'This browser cannot play the sound: the picture and the keys work without it.';
        }
    };

    const load = async () => {
        display.focus();
        const [program] = await Promise.all([createVornik({page}), openAudio(), loadExamples()]);
        state.program = program;
        if (state.silent) {
            // Without sound nothing waits for the user's permission.
            start(null);
        } else if (!state.started) {
            prompt.hidden = false;
        }
        runSource(null, 'vornik');
    };
    load();
})();
