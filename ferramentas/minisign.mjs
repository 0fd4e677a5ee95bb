// minisign-format keys and signatures, for tests: Ed25519 through Node's
// crypto, the "ED" form over the file's BLAKE2b-512, the legacy "Ed" form
// over the file itself, and the trusted comment's global signature.
//
//   node ferramentas/minisign.mjs gerar PASTA
// writes PASTA/chave.pub (the public-key file), PASTA/chave.pub.b64 (Base64
// of that whole file, the form the build takes) and PASTA/chave.sec.json.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export function gerarChave() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const pk = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const id = crypto.randomBytes(8);
  const idHex = Buffer.from(id).reverse().toString('hex').toUpperCase();
  const arquivoPub =
    `untrusted comment: minisign public key ${idHex}\n` +
    Buffer.concat([Buffer.from('Ed'), id, pk]).toString('base64') +
    '\n';
  return {
    id,
    pub: arquivoPub,
    pubB64: Buffer.from(arquivoPub).toString('base64'),
    privada: privateKey.export({ format: 'pem', type: 'pkcs8' }),
  };
}

export function lerChave(pasta) {
  const s = JSON.parse(fs.readFileSync(path.join(pasta, 'chave.sec.json'), 'utf8'));
  const pub = fs.readFileSync(path.join(pasta, 'chave.pub'), 'utf8');
  return { id: Buffer.from(s.id, 'hex'), pub, pubB64: Buffer.from(pub).toString('base64'), privada: s.privada };
}

// The signature file's text for `dados` (a Buffer).
export function assinar(chave, dados, { comentario = 'timestamp:0', legado = false } = {}) {
  const privada = crypto.createPrivateKey(chave.privada);
  const mensagem = legado ? dados : crypto.createHash('blake2b512').update(dados).digest();
  const sig = crypto.sign(null, mensagem, privada);
  const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(comentario)]), privada);
  return (
    'untrusted comment: signature from minisign secret key\n' +
    Buffer.concat([Buffer.from(legado ? 'Ed' : 'ED'), chave.id, sig]).toString('base64') +
    '\n' +
    `trusted comment: ${comentario}\n` +
    global.toString('base64') +
    '\n'
  );
}

if (process.argv[1] && path.resolve(process.argv[1]) === new URL(import.meta.url).pathname) {
  const [, , acao, pasta] = process.argv;
  if (acao !== 'gerar' || !pasta) {
    console.error('uso: minisign.mjs gerar PASTA');
    process.exit(2);
  }
  const c = gerarChave();
  fs.mkdirSync(pasta, { recursive: true });
  fs.writeFileSync(path.join(pasta, 'chave.pub'), c.pub);
  fs.writeFileSync(path.join(pasta, 'chave.pub.b64'), c.pubB64 + '\n');
  fs.writeFileSync(
    path.join(pasta, 'chave.sec.json'),
    JSON.stringify({ id: c.id.toString('hex'), privada: c.privada }),
    { mode: 0o600 },
  );
}
