// The AudioWorklet of the page: plays the samples the program renders, in order, one per
// frame, and reports how many it has played. That count is the run's clock.
'use strict';

// Frames between two reports to the page (about 21 ms at 48 kHz).
const REPORT_FRAMES = 1024;

class VornikPlayer extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.chunks = [];
        this.offset = 0;
        this.played = 0;
        this.generation = 0;
        this.reportedAt = 0;
        this.drained = true;
        // For the tests: every sample played, and the frames of silence between them.
        this.record = Boolean(options.processorOptions && options.processorOptions.record);
        this.recorded = [];
        this.gapFrames = 0;
        this.silentFrames = 0;
        // The page's volume, 0 (muted: the clock runs on) to 1 (the samples as rendered).
        this.gain = 1;
        this.port.onmessage = (event) => this.receive(event.data);
    }

    receive(message) {
        if (message.type === 'samples') {
            if (message.generation === this.generation) {
                this.chunks.push(message.samples);
                this.drained = false;
            }
        } else if (message.type === 'gain') {
            this.gain = message.gain;
        } else if (message.type === 'reset') {
            this.chunks = [];
            this.offset = 0;
            this.played = 0;
            this.reportedAt = 0;
            this.drained = true;
            this.generation = message.generation;
            this.recorded = [];
            this.gapFrames = 0;
            this.silentFrames = 0;
        } else if (message.type === 'recording') {
            const total = this.recorded.reduce((sum, part) => sum + part.length, 0);
            const samples = new Float32Array(total);
            let at = 0;
            for (const part of this.recorded) {
                samples.set(part, at);
                at += part.length;
            }
            this.port.postMessage({type: 'recording', samples, gapFrames: this.gapFrames},
                [samples.buffer]);
        }
    }

    report() {
        this.reportedAt = this.played;
        this.port.postMessage({
            type: 'played',
            played: this.played,
            generation: this.generation,
            drained: this.drained,
        });
    }

    process(inputs, outputs) {
        const out = outputs[0][0];
        let at = 0;
        while (at < out.length && this.chunks.length > 0) {
            const chunk = this.chunks[0];
            const count = Math.min(out.length - at, chunk.length - this.offset);
            const part = chunk.subarray(this.offset, this.offset + count);
            out.set(part, at);
            if (this.gain !== 1) {
                const played = out.subarray(at, at + count);
                for (let i = 0; i < count; i += 1) {
                    played[i] *= this.gain;
                }
            }
            if (this.record) {
                // What was played, at the volume it was played with.
                this.recorded.push(out.slice(at, at + count));
            }
            at += count;
            this.offset += count;
            this.played += count;
            if (this.offset === chunk.length) {
                this.chunks.shift();
                this.offset = 0;
            }
        }
        if (at > 0 && this.silentFrames > 0) {
            // The stream went on after a pause: the program was late, or the page was idle.
            if (this.played > at) {
                this.gapFrames += this.silentFrames;
            }
            this.silentFrames = 0;
        }
        if (at < out.length) {
            out.fill(0, at);
            this.silentFrames += out.length - at;
            if (this.chunks.length === 0 && !this.drained) {
                this.drained = true;
                this.report();
            }
        }
        if (this.played - this.reportedAt >= REPORT_FRAMES) {
            this.report();
        }
        return true;
    }
}

registerProcessor('vornik-player', VornikPlayer);
