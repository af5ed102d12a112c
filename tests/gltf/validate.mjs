// Runs the Khronos glTF validator on one GLB or glTF file and prints what it reports as JSON:
//   node validate.mjs <file.glb>
// The output holds the numbers of errors, warnings, infos and hints and every message (code,
// severity, pointer, text). The exit status is 0 when there is no error and no warning, 1 when there
// is one, and 2 when the file cannot be read or validated at all.
import { readFile } from 'node:fs/promises';
import { validateBytes } from 'gltf-validator';

const kSeverities = ['error', 'warning', 'info', 'hint'];

async function main(path) {
    const bytes = new Uint8Array(await readFile(path));
    const report = await validateBytes(bytes, { maxIssues: 0, writeTimestamp: false });
    const issues = report.issues;
    const out = {
        file: path,
        errors: issues.numErrors,
        warnings: issues.numWarnings,
        infos: issues.numInfos,
        hints: issues.numHints,
        messages: issues.messages.map((m) => ({
            code: m.code,
            severity: kSeverities[m.severity] ?? String(m.severity),
            pointer: m.pointer ?? (m.offset !== undefined ? `@${m.offset}` : ''),
            message: m.message,
        })),
    };
    console.log(JSON.stringify(out, null, 2));
    return issues.numErrors > 0 || issues.numWarnings > 0 ? 1 : 0;
}

if (process.argv.length !== 3) {
    console.error('usage: node validate.mjs <file.glb>');
    process.exit(2);
}
main(process.argv[2]).then(
    (status) => process.exit(status),
    (error) => {
        console.error(`cannot validate ${process.argv[2]}: ${error}`);
        process.exit(2);
    });
