// node validate.js VALIDATOR_DIR FILE...: runs the Khronos glTF validator on each file
// (.gltf with its buffers, or .glb) and prints its findings; exits 1 when any file has an
// error or a warning. Infos and hints (such as texture coordinates no material samples)
// are printed only.
const fs = require('fs');
const path = require('path');
const validator = require(path.resolve(process.argv[2], 'node_modules', 'gltf-validator'));

async function check(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 100,
    externalResourceFunction: (uri) => new Promise((resolve, reject) => {
      try {
        resolve(new Uint8Array(fs.readFileSync(path.resolve(path.dirname(file), decodeURI(uri)))));
      } catch (e) {
        reject(e.toString());
      }
    }),
  });
  const issues = report.issues;
  console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
              `${issues.numInfos} infos, ${issues.numHints} hints`);
  for (const m of issues.messages) {
    console.log(`  [${['error', 'warning', 'info', 'hint'][m.severity]}] ${m.code} ` +
                `${m.pointer || ''} ${m.message}`);
  }
  return issues.numErrors + issues.numWarnings === 0;
}

(async () => {
  let good = true;
  for (const file of process.argv.slice(3)) good = (await check(file)) && good;
  process.exit(good ? 0 : 1);
})().catch((e) => { console.error(e); process.exit(1); });
