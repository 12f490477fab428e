// The page around the program: the display, the keys and taps, the sound, the script editor,
// shared links and the downloads.
// The program (vornik.js, vornik.wasm) calls the `page` object below for everything it
// shows, hears and waits for; page.js calls the program to run, check and write files.
'use strict';

(() => {
    // Marks of the way to the first frame, for measure_page.py.
    performance.mark('vornik-page');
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
    // The plain text area the page starts with; editor.js replaces it with the code editor.
    const textArea = $('script');
    const statusLine = $('status');
    const messages = $('messages');
    const examples = $('examples');
    const exampleAbout = $('example-about');
    const showPicture = $('show-picture');
    const volume = $('volume');
    const mute = $('mute');
    const screenContext = screen.getContext('2d');
    // The program's canvas as it presented it, one pixel a canvas pixel.
    const source = document.createElement('canvas');
    source.width = CANVAS_WIDTH;
    source.height = CANVAS_HEIGHT;
    const sourceContext = source.getContext('2d');
    let picture = sourceContext.createImageData(CANVAS_WIDTH, CANVAS_HEIGHT);
    const params = new URLSearchParams(location.search);
    // What the page keeps in the browser between visits.
    const STORED_SCRIPT = 'vornik.script';
    const STORED_SOUND = 'vornik.sound';
    const stored = (key) => {
        try {
            return JSON.parse(localStorage.getItem(key));
        } catch (error) {
            return null;
        }
    };
    const store = (key, value) => {
        try {
            localStorage.setItem(key, JSON.stringify(value));
        } catch (error) {
            // Storage off or full: the page works on without it.
        }
    };

    const state = {
        program: null,
        audio: null,
        player: null,
        // Messages for the worklet while it loads, in order.
        pendingPosts: [],
        // The volume the worklet plays at: 0 (muted) to 1.
        gain: 1,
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
        // The run-time error's report is shown (false) or the picture at the error (true).
        pictureAtError: false,
        // The key a tap on the display holds down, if any.
        tapDown: false,
        editor: null,
        // The error line to mark in the editor, once it is there: {line, message}.
        error: null,
        // The warnings' lines to mark there: [{line, message}].
        warnings: [],
        linkProblem: '',
        // The editor's script came from the address.
        fromLink: false,
        // The display shows the program's text screen rather than its picture.
        showsText: false,
        // What the run said on standard error (its run-time error's notice).
        notices: '',
        // The key prompt after a run-time error waits for its key, or (pauseWaiter) makes its
        // short pause before it.
        promptWaits: false,
        pauseWaiter: null,
        // The last run has ended and can be kept (its key log and its script).
        keepable: false,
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
        } else if (!state.silent) {
            state.pendingPosts.push({message, transfer});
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
        } else if (state.audio && state.audio.state === 'suspended') {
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
            state.audio && state.audio.state === 'running') {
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
            if (state.frames === 0) {
                performance.mark('vornik-present');
            }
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
                        performance.mark('vornik-frame');
                        display.focus();
                        // The sound, the editor and the rest come after the first picture.
                        setTimeout(afterFirstFrame, 0);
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
            state.notices += notice;
            messages.textContent += notice;
            console.error(notice);
        },
        // The key prompt after a run-time error's report: the run ends with its key.
        promptWaits(on) {
            state.promptWaits = on;
            if (on && !state.cancel) {
                setStatus('A run-time error (its report is on the display): press a key, or'
                    + ' click or tap the display, to end the run.');
            }
        },
        // The prompt's short pause; a new run ends it at once.
        pause(ms) {
            return new Promise((resolve) => {
                state.pauseWaiter = () => {
                    clearTimeout(timer);
                    state.pauseWaiter = null;
                    resolve();
                };
                const timer = setTimeout(state.pauseWaiter, ms);
            });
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
            openAudio();
            state.audio.resume();
        }
        clockRuns();
        wake();
    };

    const isEditing = (target) =>
        target instanceof HTMLTextAreaElement || target instanceof HTMLInputElement ||
        target instanceof HTMLSelectElement || Boolean(target.isContentEditable);

    window.addEventListener('keydown', (event) => {
        if ((event.ctrlKey || event.metaKey) && event.key === 'Enter') {
            // Run, from anywhere on the page (the code editor handles it itself).
            if (!event.defaultPrevented) {
                event.preventDefault();
                runEditor();
            }
            return;
        }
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

    // A tap or a click on the display is a key: down with the touch, up when it ends. The
    // one that starts the page only starts it, as the first key does.
    display.addEventListener('pointerdown', (event) => {
        if (!state.started || event.button > 0) {
            return;
        }
        display.focus();
        if (!state.tapDown) {
            state.tapDown = true;
            state.keyEvents.push({down: true, code: 'Tap'});
            wakeKey();
        }
    });
    const tapUp = () => {
        if (state.tapDown) {
            state.tapDown = false;
            state.keyEvents.push({down: false, code: 'Tap'});
            wakeKey();
        }
    };
    display.addEventListener('pointerup', tapUp);
    display.addEventListener('pointercancel', tapUp);

    // Full screen: the display alone, with its picture as sharp as ever.
    const toggleFullscreen = () => {
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(() => {});
        } else if (display.requestFullscreen) {
            display.requestFullscreen().catch((error) => setStatus(`No full screen: ${error.message}`));
        }
    };
    display.addEventListener('dblclick', toggleFullscreen);
    $('fullscreen').addEventListener('click', toggleFullscreen);
    document.addEventListener('fullscreenchange', () => {
        $('fullscreen').textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
        if (document.fullscreenElement) {
            display.focus();
        }
    });

    // ---- The volume: a gain in the worklet, so the clock runs on when muted.
    const applyVolume = () => {
        state.gain = mute.checked ? 0 : Number(volume.value) / 100;
        post({type: 'gain', gain: state.gain});
    };
    // The browser's storage opens slowly on a first access: it is read after the first frame.
    const restoreSound = () => {
        const sound = stored(STORED_SOUND);
        if (sound && typeof sound.volume === 'number' && !params.has('mute')) {
            volume.value = String(sound.volume);
            mute.checked = Boolean(sound.muted);
            applyVolume();
        }
    };
    if (params.has('mute')) {
        // No sound at all: the page's timer is the clock.
        mute.checked = true;
        mute.disabled = true;
        volume.disabled = true;
    }
    const volumeChanged = () => {
        applyVolume();
        store(STORED_SOUND, {volume: Number(volume.value), muted: mute.checked});
    };
    volume.addEventListener('input', volumeChanged);
    mute.addEventListener('change', volumeChanged);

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

    // The warnings of the script just checked: their text, a line each, as `vornik --script`
    // gives them, and [{line, message}].
    const scriptWarnings = (name) => {
        const program = state.program;
        const lines = program.UTF8ToString(program._vornik_script_warnings()).split('\n')
            .filter((line) => line !== '');
        return {
            text: lines.map((line) => `vornik: ${shownText(name)}:${line}\n`).join(''),
            lines: lines.map((line) => ({line: parseInt(line, 10),
                message: `warning: ${line.replace(/^\d+: warning: /, '')}`})),
        };
    };
    const markWarnings = (warnings) => {
        state.warnings = warnings;
        if (state.editor) {
            state.editor.markWarnings(warnings);
        }
    };

    const cancelRun = async () => {
        if (!state.running) {
            return;
        }
        state.cancel = true;
        wake();
        wakeKey();
        if (state.pauseWaiter) {
            state.pauseWaiter();
        }
        await state.running;
        state.cancel = false;
    };

    // The editor's mark for the line a message names ("vornik: NAME:LINE: what").
    const markError = (line, message) => {
        state.error = line > 0 ? {line, message} : null;
        if (state.editor) {
            state.editor.markError(line, message);
        }
    };
    const errorLine = (message, name) => {
        const at = message.indexOf(`vornik: ${name}:`);
        if (at < 0) {
            return 0;
        }
        const line = /^(\d+):/.exec(message.slice(at + `vornik: ${name}:`.length));
        return line ? Number(line[1]) : 0;
    };
    // After a run-time error: its report on the text screen, or the picture as it was at
    // the error. The program draws either into the display.
    const showPictureAtError = (on) => {
        state.pictureAtError = on;
        showPicture.setAttribute('aria-pressed', String(on));
        showPicture.textContent = on ? 'Show the error report' : 'Show the picture at the error';
        state.showsText = !on;
        screen.hidden = false;
        textScreen.hidden = true;
        redraw();
    };

    const runSource = async (bytes, name) => {
        await cancelRun();
        state.runs += 1;
        // A shared link that could not be read says so beside the run that starts instead.
        messages.textContent = state.linkProblem;
        state.linkProblem = '';
        showPicture.hidden = true;
        state.pictureAtError = false;
        markError(0, '');
        markWarnings([]);
        if (bytes !== null) {
            const problem = checkScript(bytes, name);
            if (problem !== '') {
                messages.textContent = problem;
                console.error(problem);
                markError(errorLine(problem, name), problem);
                setStatus('The script cannot be run.');
                setTimeout(afterFirstFrame, 0);
                return;
            }
            // What the script may well not mean, though it runs: as vornik says it, and its
            // lines marked in the editor.
            const warnings = scriptWarnings(name);
            if (warnings.text !== '') {
                messages.textContent += warnings.text;
                console.warn(warnings.text);
            }
            markWarnings(warnings.lines);
        }
        state.source = bytes;
        state.sourceName = name;
        state.notices = '';
        state.keepable = false;
        keepButton.disabled = true;
        state.stdoutBytes = [];
        state.showsText = false;
        state.exitStatus = null;
        state.keyEvents = [];
        resetStream();
        screen.hidden = true;
        textScreen.hidden = false;
        showText();
        setStatus(bytes === null ? 'Running the scene.' : `Running ${name}.`);
        if (afterDone) {
            // (The first run's display gets the focus after its first frame: focusing lays
            // out the page, which would hold that frame back.)
            display.focus();
        }
        const program = state.program;
        // The pointer stays valid for the whole run: the program parses it before it waits.
        const pointer = bytes === null ? 0 : program._malloc(Math.max(bytes.length, 1));
        if (bytes !== null) {
            program.HEAPU8.set(bytes, pointer);
        }
        const nameBytes = new TextEncoder().encode(`${name}\0`);
        const namePointer = program._malloc(nameBytes.length);
        program.HEAPU8.set(nameBytes, namePointer);
        // The audio asks for the renderer's rate, and gets it (the browser resamples).
        const rate = state.audio ? state.audio.sampleRate : SAMPLE_RATE;
        const run = program.ccall('vornik_run', 'number', ['number', 'number', 'number', 'number'],
            [pointer, bytes === null ? 0 : bytes.length, namePointer, rate], {async: true});
        state.running = run.then((status) => {
            if (pointer !== 0) {
                program._free(pointer);
            }
            program._free(namePointer);
            state.running = null;
            state.exitStatus = status;
            state.keepable = !state.cancel;
            keepButton.disabled = !state.keepable;
            // A run that never showed a frame still gets the editor.
            setTimeout(afterFirstFrame, 0);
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
                if (status === 1) {
                    showPicture.hidden = false;
                    showPictureAtError(false);
                    if (bytes !== null) {
                        markError(errorLine(state.notices, name), state.notices.trim());
                    }
                }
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
    // The canvas as the renderer's --png writes it (scale 0), or the picture at 4:3 as its
    // --png --scale N does.
    const pngBytes = (scale) => {
        const program = state.program;
        const why = withPath('/picture.png', (path) => program.UTF8ToString(scale > 0
            ? program._vornik_write_scaled_png(path, scale) : program._vornik_write_png(path)));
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

    // ---- The editor: the text area until editor.js has loaded, then the code editor.
    const editorText = () => (state.editor ? state.editor.text() : textArea.value);
    const setEditorText = (text) => {
        if (state.editor) {
            state.editor.setText(text);
        } else {
            textArea.value = text;
        }
    };
    // The script's name in messages: the file's, the example's or the shared link's.
    let scriptName = 'script';
    let saveTimer = 0;
    const saveScript = () => {
        clearTimeout(saveTimer);
        saveTimer = 0;
        store(STORED_SCRIPT, {text: editorText(), name: scriptName});
    };
    const scriptChanged = () => {
        if (saveTimer === 0) {
            saveTimer = setTimeout(saveScript, 300);
        }
    };
    textArea.addEventListener('input', scriptChanged);
    const loadText = (bytes, name) => {
        setEditorText(new TextDecoder().decode(bytes));
        state.loaded = {bytes, name, text: editorText()};
        scriptName = name;
        messages.textContent = '';
        markError(0, '');
        saveScript();
        setStatus(`${name} loaded: press Run (Ctrl+Enter).`);
    };
    // The bytes to run: a file's own bytes while its text is unchanged, else the text's.
    const editorSource = () => {
        const text = editorText();
        if (state.loaded && state.loaded.text === text) {
            return state.loaded;
        }
        return {bytes: new TextEncoder().encode(text), name: scriptName};
    };
    const loadFile = async (file) => {
        loadText(new Uint8Array(await file.arrayBuffer()), file.name);
    };
    const runEditor = () => {
        if (!state.program) {
            return;
        }
        saveScript();
        const source = editorSource();
        runSource(source.bytes, source.name);
    };
    const mountEditor = () => {
        if (state.editor || !window.vornikEditor) {
            return;
        }
        state.editor = window.vornikEditor.mount(textArea, {onRun: runEditor, onChange: scriptChanged});
        // Before the editor's own handling, which would insert the file's text.
        watchDrops(state.editor.view.dom, true);
        if (state.error) {
            state.editor.markError(state.error.line, state.error.message);
        }
        state.editor.markWarnings(state.warnings);
    };
    let editorRequested = false;
    const loadEditor = () => {
        if (editorRequested) {
            return;
        }
        editorRequested = true;
        window.addEventListener('vornik-editor', mountEditor);
        const script = document.createElement('script');
        script.src = 'editor.js';
        script.async = true;
        script.onerror = () => console.warn('no code editor: the plain text area stays');
        document.head.append(script);
    };
    // The last visit's script, unless a shared link or the user has put one in already.
    const restoreScript = () => {
        const kept = stored(STORED_SCRIPT);
        if (kept && typeof kept.text === 'string' && !state.editor && !state.fromLink &&
            textArea.value === textArea.defaultValue) {
            textArea.value = kept.text;
            scriptName = typeof kept.name === 'string' ? kept.name : 'script';
        }
    };

    $('run').addEventListener('click', runEditor);
    $('run-scene').addEventListener('click', () => runSource(null, 'vornik'));
    $('file').addEventListener('change', (event) => {
        const file = event.target.files[0];
        if (file) {
            loadFile(file);
        }
        event.target.value = '';
    });
    const dropTarget = () => (state.editor ? state.editor.view.dom : textArea);
    const watchDrops = (target, capture = false) => {
        target.addEventListener('dragover', (event) => {
            event.preventDefault();
            dropTarget().classList.add('drop-target');
        }, capture);
        target.addEventListener('dragleave', () => dropTarget().classList.remove('drop-target'),
            capture);
        target.addEventListener('drop', (event) => {
            event.preventDefault();
            event.stopPropagation();
            dropTarget().classList.remove('drop-target');
            const file = event.dataTransfer.files[0];
            if (file) {
                loadFile(file);
            }
        }, capture);
    };
    watchDrops(textArea);
    watchDrops(display);
    // One line on each example, from the first sentence of its opening comment.
    const exampleNotes = new Map();
    examples.addEventListener('change', async () => {
        const name = examples.value;
        exampleAbout.hidden = name === '';
        exampleAbout.textContent = exampleNotes.get(name) || '';
        if (name === '') {
            return;
        }
        const response = await fetch(`examples/${encodeURIComponent(name)}`);
        loadText(new Uint8Array(await response.arrayBuffer()), name);
    });
    const pngScale = () => Number($('png-size').value);
    $('png').addEventListener('click', () => {
        const scale = pngScale();
        const bytes = pngBytes(scale);
        if (bytes) {
            download(bytes, scale > 0 ? `${baseName()}-${scale}x.png` : `${baseName()}.png`,
                'image/png');
        }
    });
    // Keep this run: its key log and its script, for `vornik-render --keys` to replay it.
    // The log's header names the script by its SHA-256, which the browser computes (its
    // digest is there on https pages and on this machine's own addresses).
    const keepButton = $('keep');
    const keptNames = () => {
        const base = baseName();
        const script = state.sourceName.includes('.') ? state.sourceName : `${base}.vornik`;
        return {script, log: `${base}.keys`};
    };
    const keyLog = async () => {
        const program = state.program;
        let digest = '';
        if (state.source !== null) {
            const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', state.source));
            digest = [...hash].map((byte) => byte.toString(16).padStart(2, '0')).join('');
        }
        return withPath(digest, (pointer) =>
            new TextEncoder().encode(program.UTF8ToString(program._vornik_key_log(pointer))));
    };
    keepButton.addEventListener('click', async () => {
        if (!state.keepable || state.running) {
            return;
        }
        if (!window.crypto || !crypto.subtle) {
            setStatus('No key log: the browser computes the script\'s SHA-256 only on a page'
                + ' served over https.');
            return;
        }
        const names = keptNames();
        const log = await keyLog();
        if (state.source !== null) {
            download(state.source, names.script, 'text/plain');
        }
        download(log, names.log, 'text/plain');
        const script = state.source !== null ? ` --script ${names.script}` : '';
        setStatus(`Kept: ${state.source !== null ? `${names.script} and ` : ''}${names.log}.`
            + ` vornik-render${script} --keys ${names.log} --png out.png --wav out.wav replays`
            + ' the run.');
    });
    $('wav').addEventListener('click', () => {
        const bytes = wavBytes();
        if (bytes) {
            download(bytes, `${baseName()}.wav`, 'audio/wav');
        }
    });
    showPicture.addEventListener('click', () => showPictureAtError(!state.pictureAtError));

    const loadExamples = async () => {
        try {
            const response = await fetch('examples/index.txt');
            if (!response.ok) {
                return;
            }
            for (const line of (await response.text()).split('\n')) {
                const [name, note] = line.split('\t');
                if (name !== '') {
                    const option = new Option(note ? `${name}: ${note}` : name, name);
                    examples.append(option);
                    exampleNotes.set(name, note || '');
                }
            }
        } catch (error) {
            console.warn('no examples:', error);
        }
    };

    // ---- Shared links: the script in the address's fragment, "#v1/NAME/DATA", where DATA is
    // the script's UTF-8 bytes compressed with deflate-raw, in base64url. The version mark
    // lets a later page read the links of this one.
    const SHARE_VERSION = 'v1';
    // The longest fragment the Share button makes: links longer than this break in mail and
    // chat programs.
    const MAX_FRAGMENT_CHARS = 8000;
    const base64url = (bytes) => base64(bytes).replace(/\+/g, '-').replace(/\//g, '_')
        .replace(/=+$/, '');
    const fromBase64url = (text) => {
        const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
        return Uint8Array.from(binary, (c) => c.charCodeAt(0));
    };
    const through = async (bytes, transform) =>
        new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(transform))
            .arrayBuffer());
    const shareFragment = async (text, name) => {
        const packed = await through(new TextEncoder().encode(text),
            new CompressionStream('deflate-raw'));
        return `#${SHARE_VERSION}/${encodeURIComponent(name)}/${base64url(packed)}`;
    };
    // {text, name} of a shared link's fragment, null for none; throws for a broken one.
    const readFragment = async (fragment) => {
        const parts = fragment.replace(/^#/, '').split('/');
        if (parts.length < 3 || !/^v\d+$/.test(parts[0])) {
            return null;
        }
        if (parts[0] !== SHARE_VERSION) {
            throw new Error(`the link is of version ${parts[0]}, this page reads ${SHARE_VERSION}`);
        }
        const bytes = await through(fromBase64url(parts.slice(2).join('/')),
            new DecompressionStream('deflate-raw'));
        return {text: new TextDecoder().decode(bytes), name: decodeURIComponent(parts[1])};
    };
    const shareButton = $('share');
    shareButton.addEventListener('click', async () => {
        const text = editorText();
        const fragment = await shareFragment(text, scriptName);
        if (fragment.length > MAX_FRAGMENT_CHARS) {
            setStatus(`The script is too long to share as a link (${fragment.length} characters,`
                + ` at most ${MAX_FRAGMENT_CHARS}): here is the file to share instead.`);
            download(new TextEncoder().encode(text), scriptName.includes('.') ? scriptName
                : `${scriptName}.vornik`, 'text/plain');
            return;
        }
        const url = `${location.origin}${location.pathname}${location.search}${fragment}`;
        history.replaceState(null, '', url);
        try {
            await navigator.clipboard.writeText(url);
            setStatus('The link to this script is copied: paste it to share the script.');
        } catch (error) {
            setStatus('The link to this script is in the address bar: copy it from there.');
        }
    });
    // The script of a shared link, loaded into the editor; null when the address has none.
    const sharedScript = async () => {
        try {
            const shared = await readFragment(location.hash);
            if (shared) {
                state.fromLink = true;
                setEditorText(shared.text);
                scriptName = shared.name;
                state.loaded = null;
                saveScript();
            }
            return shared;
        } catch (error) {
            state.linkProblem = `This link's script cannot be read: ${error.message}.`;
            return null;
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
        pngBase64: (scale = 0) => base64(pngBytes(scale)),
        editorText,
        setEditorText,
        errorLine: () => (state.editor ? state.editor.errorLine() : 0),
        warningLines: () => (state.editor ? state.editor.warningLines() : []),
        wavBase64: () => base64(wavBytes()),
        canvasBase64: () => base64(new Uint8Array(
            sourceContext.getImageData(0, 0, source.width, source.height).data.buffer)),
        stdoutText: () => latin1(state.stdoutBytes),
        keyLogText: async () => new TextDecoder().decode(await keyLog()),
        run: (text, name) => runSource(text === null ? null : new TextEncoder().encode(text), name),
        // A script's bytes as they are, for scripts that are not UTF-8 text.
        runBytes: (bytes, name) => runSource(bytes, name),
        // Ends the run as a new run or leaving the page does (at the error's prompt, say).
        endRun: () => cancelRun(),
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

    // ---- Loading: index.html started the program, whose code was fetched and compiled
    // from the page's start; the sound and the editor come after the first frame.
    Object.assign(window.vornikCalls, page);
    // Opening the audio takes the browser tens of milliseconds: it comes after the first
    // frame, or with the key that starts the page if that is sooner.
    const openAudio = () => {
        if (state.audio || state.silent) {
            return;
        }
        const noSound = (error) => {
            console.warn('no sound:', error);
            state.silent = true;
            state.pendingPosts = [];
            messages.textContent =
                'This browser cannot play the sound: the picture and the keys work without it.';
            clockRuns();
            wake();
        };
        let audio;
        try {
            audio = new AudioContext({sampleRate: SAMPLE_RATE, latencyHint: 'interactive'});
        } catch (error) {
            noSound(error);
            return;
        }
        state.audio = audio;
        audio.audioWorklet.addModule('player.js').then(() => {
            const player = new AudioWorkletNode(audio, 'vornik-player', {
                numberOfInputs: 0,
                outputChannelCount: [1],
                processorOptions: {record: params.has('record')},
            });
            player.connect(audio.destination);
            player.port.onmessage = onPlayerMessage;
            state.player = player;
            player.port.postMessage({type: 'gain', gain: state.gain});
            if (state.started) {
                audio.resume();
            }
            for (const {message, transfer} of state.pendingPosts) {
                player.port.postMessage(message, transfer || []);
            }
            state.pendingPosts = [];
        }).catch(noSound);
    };

    let afterDone = false;
    const afterFirstFrame = () => {
        if (afterDone) {
            return;
        }
        afterDone = true;
        display.focus();
        restoreSound();
        restoreScript();
        openAudio();
        loadEditor();
        loadExamples();
        if ('serviceWorker' in navigator && location.protocol !== 'file:') {
            navigator.serviceWorker.register('sw.js').catch((error) => console.warn(error));
        }
    };

    const load = async () => {
        if (params.has('mute')) {
            // The tune keeps its timing without a sound.
            state.silent = true;
        }
        applyVolume();
        let program;
        try {
            program = await window.vornikProgram;
            performance.mark('vornik-program');
        } catch (error) {
            setStatus(`The program cannot be loaded: ${error.message}`);
            afterFirstFrame();
            return;
        }
        state.program = program;
        if (state.silent) {
            // Without sound nothing waits for the user's permission.
            start(null);
        } else if (!state.started) {
            prompt.hidden = false;
        }
        const shared = await sharedScript();
        if (shared) {
            runEditor();
        } else {
            runSource(null, 'vornik');
        }
    };
    load();
})();
