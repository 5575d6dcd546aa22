// One DOSBox-X session, headless under node (npm `emulators`, its
// WebAssembly build), for the DOSBox-X cases of dosbox_x_test.py.
//
//   node dosbox_x.js FOLDER [SECONDS]
//
// FOLDER holds dosbox.conf and the files the session starts with; they
// become the emulator's own file system (its working folder, which the
// conf mounts). The session ends when its autoexec writes DONE.TXT there;
// then every file of that folder is written back into FOLDER/after/.
// Exit codes: 0 done; 3 no DONE.TXT within SECONDS (default 300). The
// WebAssembly build sometimes aborts ("RuntimeError: unreachable"), which
// ends node with another code: the caller runs the session again.
'use strict';
const fs = require('fs');
const path = require('path');

const dist = path.join(__dirname, 'node_modules', 'emulators', 'dist') + path.sep;
require(dist + 'emulators.js');
emulators.pathPrefix = dist;

const folder = process.argv[2];
const seconds = Number(process.argv[3] || 300);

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

// Whether DONE.TXT is there. (Reading a file that is not there never
// answers, so the folder's listing is asked instead.)
async function finished(ci) {
    const tree = await ci.fsTree();
    return (tree.nodes || []).some((node) => node.name === 'DONE.TXT');
}

async function main() {
    const ci = await emulators.dosboxXNode(startFiles());
    const log = [];
    ci.events().onStdout((text) => log.push(text));
    const deadline = Date.now() + seconds * 1000;
    while (!(await finished(ci))) {
        if (Date.now() > deadline) {
            fs.writeFileSync(path.join(folder, 'console.log'), log.join(''));
            process.exit(3);
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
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

main().catch((e) => {
    console.error(e);
    process.exit(2);
});
