// One DOSBox-X session, headless under node (npm `emulators`, its
// WebAssembly build), for the DOSBox-X cases of dosbox_x_test.py.
//
//   node dosbox_x.js FOLDER [SECONDS]
//
// FOLDER holds dosbox.conf and the files the session starts with; they
// become the emulator's own file system (its working folder, which the
// conf mounts). The session ends when its autoexec echoes
// ZOLT-SESSION-DONE; then every file of that folder is written back into
// FOLDER/after/.
// Exit codes: 0 done; 3 no end within SECONDS (default 300); 4 the
// WebAssembly build trapped (a RuntimeError: "unreachable" mostly, now and
// then "null function or function signature mismatch"; it does so at
// random, in about 4 PC-9801 sessions of 10 as they boot, rarely on the
// others: the caller runs the session again);
// 2 any other error.
'use strict';
const fs = require('fs');
const path = require('path');

const dist = path.join(__dirname, 'node_modules', 'emulators', 'dist') + path.sep;
require(dist + 'emulators.js');
emulators.pathPrefix = dist;

const folder = process.argv[2];
const seconds = Number(process.argv[3] || 300);
const marker = 'ZOLT-SESSION-DONE';

// The files, each copied out of its Buffer: a Buffer may share a larger
// pool, and the whole pool would be sent.
function startFiles() {
    const files = [];
    for (const name of fs.readdirSync(folder)) {
        const full = path.join(folder, name);
        if (!fs.statSync(full).isFile()) continue;
        const contents = new Uint8Array(fs.readFileSync(full));
        files.push({path: name === 'dosbox.conf' ? '.jsdos/dosbox.conf' : name, contents});
    }
    return files;
}

async function main() {
    const ci = await emulators.dosboxXNode(startFiles());
    const log = [];
    // The end is seen on the console (DOS's output comes through), not by
    // asking the emulator's file system over and over: requests into a
    // running session make its traps more frequent.
    const done = new Promise((resolve) => {
        ci.events().onStdout((text) => {
            log.push(text);
            if (log.join('').includes(marker)) resolve(true);
        });
    });
    const late = new Promise((resolve) => setTimeout(() => resolve(false), seconds * 1000));
    if (!(await Promise.race([done, late]))) {
        fs.writeFileSync(path.join(folder, 'console.log'), log.join(''));
        process.exit(3);
    }
    const after = path.join(folder, 'after');
    fs.mkdirSync(after, {recursive: true});
    const tree = await ci.fsTree();
    for (const node of tree.nodes || []) {
        if (node.nodes !== null) continue;   // a folder
        fs.writeFileSync(path.join(after, node.name), await ci.fsReadFile(node.name));
    }
    fs.writeFileSync(path.join(after, 'console.log'), log.join(''));
    process.exit(0);
}

// One line for whatever ends the session, not node's quote of the line
// that threw (the whole minified build).
function fail(e) {
    const text = String(e && e.stack ? e.stack : e);
    process.stderr.write(text + '\n');
    process.exit(/RuntimeError|Aborted\(/.test(text) ? 4 : 2);
}
process.on('uncaughtException', fail);
process.on('unhandledRejection', fail);
main().catch(fail);
